#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class QPrinter;
class QTreeView;
class QWidget;

// What a printout of a list holds: the visible columns with their header texts, and the
// visible rows in display order.
struct PrintTable {
    struct Column {
        QString header;
        Qt::Alignment alignment = Qt::AlignLeft;
        // How a text too long for the page is shortened; ElideNone: never (sizes, types).
        Qt::TextElideMode elide = Qt::ElideNone;
    };
    struct Row {
        QStringList cells;
        bool checked = false;
    };
    QList<Column> columns;
    QList<Row> rows;
    bool checkBoxes = false; // draw each row's check box before its first column
};

// Takes the visible columns and rows of a list view (hidden columns, zero-width columns
// and hidden rows are left out); check states are read from column 0. The model columns
// in elided may be shortened on paper, the way given; the others never are.
PrintTable snapshotList(const QTreeView &view, bool checkBoxes,
                        const QMap<int, Qt::TextElideMode> &elided = {{0, Qt::ElideMiddle}});

// The widths of a printout's columns on a page PageWidth wide, from the width the widest
// text of each column needs (its header's included) and whether its texts may be
// shortened. When everything fits, each column gets what it needs. Otherwise the columns
// that are never shortened keep what they need, and the others share what is left: each
// gets what it needs up to an even share, the narrow ones first, so that the widest are
// the ones shortened. Only when the columns never shortened are alone wider than the page
// is every column narrowed alike.
QList<double> fitColumnWidths(const QList<double> &needed, const QList<bool> &elides, double pageWidth);

// Sets the page margins the printouts use: 10 mm left and right, 15 mm top and bottom.
void setupListPrinter(QPrinter &printer);

// Lays the table out into pages on the printer: Arial 9 pt black text without fills or
// grid lines, the columns fitted to the page width (fitColumnWidths), the header row at
// the top of every page and "Page N" at the bottom.
// Returns the number of pages printed, 0 when the printer could not be opened.
int printList(QPrinter &printer, const PrintTable &table);

// Shows the table in a modal print preview, from which the user prints it.
void previewList(QWidget *parent, const PrintTable &table, const QString &title);
