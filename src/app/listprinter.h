#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QPrinter;
class QTreeView;
class QWidget;

// What a printout of a list holds: the visible columns with their header texts and
// on-screen widths, and the visible rows in display order.
struct PrintTable {
    struct Column {
        QString header;
        int width = 0; // pixels on screen; scaled to the page when printed
        Qt::Alignment alignment = Qt::AlignLeft;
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
// and hidden rows are left out); check states are read from column 0.
PrintTable snapshotList(const QTreeView &view, bool checkBoxes);

// Sets the page margins the printouts use: 10 mm left and right, 15 mm top and bottom.
void setupListPrinter(QPrinter &printer);

// Lays the table out into pages on the printer: Arial 9 pt black text without fills or
// grid lines, the header row at the top of every page and "Page N" at the bottom.
// Returns the number of pages printed, 0 when the printer could not be opened.
int printList(QPrinter &printer, const PrintTable &table);

// Shows the table in a modal print preview, from which the user prints it.
void previewList(QWidget *parent, const PrintTable &table, const QString &title);
