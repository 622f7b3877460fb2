#include "app/listprinter.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTreeView>

#include <algorithm>

namespace {

// Screen widths are taken as 96 dots per inch when scaled to the printer.
constexpr double ScreenDpi = 96.0;

void drawCheckBox(QPainter &painter, const QRectF &box, bool checked) {
    painter.save();
    // A cosmetic pen is one printer dot wide, too thin to see at 1200 dpi.
    painter.setPen(QPen(Qt::black, box.width() / 10.0));
    painter.drawRect(box);
    if (checked) {
        const QPointF a(box.left() + box.width() * 0.2, box.top() + box.height() * 0.55);
        const QPointF b(box.left() + box.width() * 0.42, box.bottom() - box.height() * 0.2);
        const QPointF c(box.right() - box.width() * 0.18, box.top() + box.height() * 0.2);
        painter.drawLine(a, b);
        painter.drawLine(b, c);
    }
    painter.restore();
}

} // namespace

PrintTable snapshotList(const QTreeView &view, bool checkBoxes) {
    PrintTable table;
    table.checkBoxes = checkBoxes;
    const QAbstractItemModel *model = view.model();
    if (!model)
        return table;
    QList<int> shown;
    for (int c = 0; c < model->columnCount(); ++c) {
        if (view.isColumnHidden(c) || view.columnWidth(c) <= 0)
            continue;
        shown.append(c);
        PrintTable::Column column;
        column.header = model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        column.width = view.columnWidth(c);
        if (model->rowCount() > 0) {
            const QVariant align = model->index(0, c).data(Qt::TextAlignmentRole);
            if (align.isValid())
                column.alignment = Qt::Alignment(align.toInt()) & Qt::AlignHorizontal_Mask;
        }
        table.columns.append(column);
    }
    for (int r = 0; r < model->rowCount(); ++r) {
        if (view.isRowHidden(r, QModelIndex()))
            continue;
        PrintTable::Row row;
        for (int c : shown)
            row.cells.append(model->index(r, c).data(Qt::DisplayRole).toString());
        row.checked = model->index(r, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked;
        table.rows.append(row);
    }
    return table;
}

void setupListPrinter(QPrinter &printer) {
    printer.setFullPage(false);
    printer.setPageMargins(QMarginsF(10.0, 15.0, 10.0, 15.0), QPageLayout::Millimeter);
}

int printList(QPrinter &printer, const PrintTable &table) {
    QPainter painter;
    if (!painter.begin(&printer))
        return 0;

    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(9.0);
    // No ligatures: a printed URL must read (and copy out of a PDF) character by
    // character, "fi" included.
    font.setStyleStrategy(QFont::PreferNoShaping);
    QFont headerFont = font;
    headerFont.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);

    const QFontMetricsF metrics(font, &printer);
    const double lineHeight = metrics.height() * 1.25;
    const double padding = metrics.averageCharWidth();
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    const double pageWidth = page.width();
    const double pageHeight = page.height();

    // Column widths follow the screen, shrunk together when they do not fit the page.
    QList<double> widths;
    double total = 0;
    for (const auto &column : table.columns) {
        widths.append(column.width * printer.resolution() / ScreenDpi);
        total += widths.back();
    }
    if (total > pageWidth && total > 0)
        for (double &w : widths)
            w *= pageWidth / total;

    const double boxSide = metrics.ascent() * 0.8;
    const double boxSpace = table.checkBoxes ? boxSide + padding : 0.0;

    auto drawCells = [&](double y, const QStringList &cells, bool header) {
        const QFontMetricsF fm(header ? headerFont : font, &printer);
        double x = 0;
        for (int c = 0; c < widths.size(); ++c) {
            double left = x + padding / 2;
            if (c == 0)
                left += boxSpace; // the header lines up with the text after the box
            const double width = std::max(0.0, x + widths[c] - padding / 2 - left);
            const QString text =
                fm.elidedText(c < cells.size() ? cells[c] : QString(), Qt::ElideRight, width);
            painter.drawText(QRectF(left, y, width, lineHeight),
                             int(table.columns[c].alignment) | Qt::AlignVCenter | Qt::TextSingleLine, text);
            x += widths[c];
        }
    };

    QStringList headers;
    for (const auto &column : table.columns)
        headers.append(column.header);

    // Rows that fit between the header line and the page number line.
    const int rowsPerPage = std::max(1, int((pageHeight - 3 * lineHeight) / lineHeight));
    const int pageCount = std::max<int>(1, (int(table.rows.size()) + rowsPerPage - 1) / rowsPerPage);
    for (int pageNo = 1; pageNo <= pageCount; ++pageNo) {
        if (pageNo > 1)
            printer.newPage();
        painter.setFont(headerFont);
        drawCells(0, headers, true);
        painter.setFont(font);
        double y = lineHeight * 1.5;
        const int first = (pageNo - 1) * rowsPerPage;
        const int last = std::min<int>(int(table.rows.size()), first + rowsPerPage);
        for (int r = first; r < last; ++r) {
            const auto &row = table.rows[r];
            if (table.checkBoxes) {
                const QRectF box(padding / 2, y + (lineHeight - boxSide) / 2, boxSide, boxSide);
                drawCheckBox(painter, box, row.checked);
            }
            drawCells(y, row.cells, false);
            y += lineHeight;
        }
        painter.drawText(QRectF(0, pageHeight - lineHeight, pageWidth, lineHeight),
                         Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("Page %1").arg(pageNo));
    }
    painter.end();
    return pageCount;
}

void previewList(QWidget *parent, const PrintTable &table, const QString &title) {
    QPrinter printer(QPrinter::HighResolution);
    setupListPrinter(printer);
    printer.setDocName(title);
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(title);
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&table](QPrinter *target) { printList(*target, table); });
    dialog.exec();
}
