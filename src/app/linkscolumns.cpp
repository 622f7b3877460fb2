#include "app/linkscolumns.h"

#include "app/linksfound.h"
#include "app/linksmodel.h"
#include "download/itemstate.h"
#include "sites/optionsstore.h"

#include <QHeaderView>
#include <QMimeDatabase>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTreeView>

#include <algorithm>

namespace {

// A description longer than this many characters is cut in the column rather than
// widening it for every list: the few that long ("DER/PEM/Netscape-encoded X.509
// certificate") would take the room the URLs need, for types a file site rarely has.
constexpr qsizetype LongestFittedDescription = 32;

// The descriptions a row's type can have: those of the types that file names are
// matched against, in the language the database answers in (up to the length above).
const QStringList &typeDescriptions() {
    static const QStringList descriptions = [] {
        QStringList all;
        const QMimeDatabase database;
        for (const QMimeType &type : database.allMimeTypes())
            if (!type.globPatterns().isEmpty() && type.comment().size() <= LongestFittedDescription)
                all << type.comment();
        return all;
    }();
    return descriptions;
}

int widestText(const QFontMetrics &Metrics, const QStringList &Texts) {
    int widest = 0;
    for (const QString &text : Texts)
        widest = std::max(widest, Metrics.horizontalAdvance(text));
    return widest;
}

} // namespace

QStringList longestColumnTexts(int Column) {
    switch (Column) {
    case LinksModel::TypeColumn:
        return typeDescriptions();
    case LinksModel::SizeColumn:
        return {FormatLinkSize(999'999'999'999.0).trimmed()};
    case LinksModel::StateColumn:
        return {ItemState(DownloadState::Queued).text(),
                ItemState::downloading(100).text(),
                ItemState(DownloadState::Done).text(),
                ItemState(DownloadState::UpToDate).text(),
                ItemState(DownloadState::Stopped).text(),
                ItemState::failed(QStringLiteral("404 Not Found")).text()};
    default:
        return {};
    }
}

int fittingColumnWidth(const QTreeView &List, int Column) {
    const QStyle *style = List.style();
    // A cell's text keeps a margin on either side (the style's focus frame and one pixel).
    const int cellMargin = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &List) + 1);
    const int cell = widestText(List.fontMetrics(), longestColumnTexts(Column)) + cellMargin;

    const QHeaderView *header = List.header();
    const int headerMargin = style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const QString title =
        List.model() ? List.model()->headerData(Column, Qt::Horizontal).toString() : QString();
    const int heading = header->fontMetrics().horizontalAdvance(title) + 4 * headerMargin +
                        style->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
    return std::max(cell, heading);
}

void setUpLinksColumns(QTreeView &List) {
    QHeaderView *header = List.header();
    header->setStretchLastSection(false);
    const auto apply = [&List] {
        QHeaderView *header = List.header();
        if (header->count() < LinksModel::ColumnCount)
            return;
        const std::vector<int> dragged = OptionsStore::LoadLinkColumnWidths();
        header->setSectionResizeMode(LinksModel::UrlColumn, QHeaderView::Stretch);
        for (int column = LinksModel::TypeColumn; column < LinksModel::ColumnCount; ++column) {
            header->setSectionResizeMode(column, QHeaderView::Interactive);
            const int kept = size_t(column) < dragged.size() ? dragged[size_t(column)] : 0;
            header->resizeSection(column, kept > 0 ? std::max(kept, header->minimumSectionSize())
                                                   : fittingColumnWidth(List, column));
        }
    };
    QObject::connect(header, &QHeaderView::sectionCountChanged, &List, apply);
    apply();
}

void saveLinksColumns(const QTreeView &List) {
    const QHeaderView *header = List.header();
    if (header->count() < LinksModel::ColumnCount)
        return;
    std::vector<int> widths(LinksModel::ColumnCount, 0);
    for (int column = LinksModel::TypeColumn; column < LinksModel::ColumnCount; ++column) {
        const int width = header->sectionSize(column);
        if (width != fittingColumnWidth(List, column))
            widths[size_t(column)] = width;
    }
    OptionsStore::SaveLinkColumnWidths(widths);
}
