#include "app/listprinter.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTreeView>

#include <algorithm>
#include <cmath>

namespace {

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

PrintTable snapshotList(const QTreeView &view, bool checkBoxes, const QMap<int, Qt::TextElideMode> &elided) {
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
        column.elide = elided.value(c, Qt::ElideNone);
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

QList<double> fitColumnWidths(const QList<double> &needed, const QList<bool> &elides, double pageWidth) {
    double total = 0, fixed = 0, shortenable = 0;
    for (qsizetype c = 0; c < needed.size(); ++c) {
        total += needed[c];
        (elides.value(c) ? shortenable : fixed) += needed[c];
    }
    QList<double> widths = needed;
    if (total <= pageWidth || total <= 0)
        return widths;
    if (fixed < pageWidth && shortenable > 0) {
        // From the narrowest up, each takes what it needs, at most an even share of what is
        // still left: a short state is not cut for the sake of a long URL.
        QList<qsizetype> order;
        for (qsizetype c = 0; c < needed.size(); ++c)
            if (elides.value(c))
                order.append(c);
        std::stable_sort(order.begin(), order.end(),
                         [&](qsizetype a, qsizetype b) { return needed[a] < needed[b]; });
        double left = pageWidth - fixed;
        for (qsizetype i = 0; i < order.size(); ++i) {
            widths[order[i]] = std::min(needed[order[i]], left / double(order.size() - i));
            left -= widths[order[i]];
        }
        return widths;
    }
    for (double &w : widths)
        w *= pageWidth / total;
    return widths;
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

    const double boxSide = metrics.ascent() * 0.8;
    const double boxSpace = table.checkBoxes ? boxSide + padding : 0.0;

    // Each column as wide as its widest text, the header's in bold included; the page
    // width decides what is shortened.
    const QFontMetricsF headerMetrics(headerFont, &printer);
    QList<double> needed;
    QList<bool> elides;
    for (qsizetype c = 0; c < table.columns.size(); ++c) {
        double widest = headerMetrics.horizontalAdvance(table.columns[c].header);
        for (const auto &row : table.rows)
            widest = std::max(widest, metrics.horizontalAdvance(row.cells.value(c)));
        // A little more than the text, so that rounding on the way to the page cuts nothing.
        needed.append(std::ceil(widest) + padding + 2 + (c == 0 ? boxSpace : 0.0));
        elides.append(table.columns[c].elide != Qt::ElideNone);
    }
    const QList<double> widths = fitColumnWidths(needed, elides, pageWidth);

    auto drawCells = [&](double y, const QStringList &cells, bool header) {
        const QFontMetricsF fm(header ? headerFont : font, &printer);
        double x = 0;
        for (int c = 0; c < widths.size(); ++c) {
            double left = x + padding / 2;
            if (c == 0)
                left += boxSpace; // the header lines up with the text after the box
            const double width = std::max(0.0, x + widths[c] - padding / 2 - left);
            const QString cell = c < cells.size() ? cells[c] : QString();
            // Headers are short; a column narrowed with the rest (a page too narrow for the
            // sizes) is cut at the end rather than spilling into the next one.
            const Qt::TextElideMode elide =
                table.columns[c].elide != Qt::ElideNone && !header ? table.columns[c].elide : Qt::ElideRight;
            const QString text = fm.elidedText(cell, elide, width);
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
