/*
 * Decides which rows of a LinksModel the Links Found view shows, and maps a view to its model.
 * setTypes stores the chosen types and the Others choice and re-runs the row filter.
 * filterAcceptsRow and showsRow share one test against the chosen types and against the set of
 * offered types, which the constructor builds once from the site editor's type boxes. sort is
 * handed to the model.
 */
#include "app/linksfilter.h"

#include "app/linksmodel.h"
#include "app/sitedialog.h"

#include <QAbstractItemView>

LinksTypeFilter::LinksTypeFilter(QObject *parent) : QSortFilterProxyModel(parent) {
    // A row's type never changes, and the order is the model's: a change of a size, a
    // state or a check needs no second look.
    setDynamicSortFilter(false);
    // Each box's extension list is comma-separated; every entry becomes one offered type.
    for (const TfrmSite::TypeBox &box : TfrmSite::typeBoxes())
        for (const QString &type : QString::fromLatin1(box.Extensions).split(QLatin1Char(',')))
            m_offered.insert(type);
}

void LinksTypeFilter::setSourceModel(QAbstractItemModel *Source) {
    m_links = qobject_cast<const LinksModel *>(Source);
    QSortFilterProxyModel::setSourceModel(Source);
}

void LinksTypeFilter::setTypes(const QSet<QString> &Types, bool Others) {
    if (Types == m_types && Others == m_others)
        return;
    m_types = Types;
    m_others = Others;
    invalidateRowsFilter();
}

// Example: with {"zip"} chosen and Others on, a "zip" row is shown, a row of another offered type
// is left out, and a row whose type no box lists is shown.
bool LinksTypeFilter::showsRow(int SourceRow) const {
    if (!isFiltering() || !m_links)
        return true;
    const QString type = m_links->linkType(SourceRow);
    return m_types.contains(type) || (m_others && !m_offered.contains(type));
}

// Only top-level rows exist in the table model; any child index is refused.
bool LinksTypeFilter::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const {
    return !sourceParent.isValid() && showsRow(sourceRow);
}

// The proxy does no sorting of its own: the model reorders itself and the proxy follows.
void LinksTypeFilter::sort(int column, Qt::SortOrder order) {
    if (sourceModel())
        sourceModel()->sort(column, order);
}

// Only one level of proxy is looked through.
LinksModel *linksModelOf(const QAbstractItemView &View) {
    QAbstractItemModel *model = View.model();
    if (auto *filter = qobject_cast<QSortFilterProxyModel *>(model))
        model = filter->sourceModel();
    return qobject_cast<LinksModel *>(model);
}

int linksRowOf(const QModelIndex &ViewIndex) {
    if (const auto *filter = qobject_cast<const QSortFilterProxyModel *>(ViewIndex.model()))
        return filter->mapToSource(ViewIndex).row();
    return ViewIndex.row();
}
