/*
 * Serves the site records as a flat three-column Qt table model whose rows live in m_rows, a
 * vector in file order. Each mutator wraps its change in the matching notification (insert,
 * remove, move, reset, layout change or dataChanged), so attached views and their persistent
 * indexes stay in step. Views can only select rows, never edit them. Loading and saving hand the
 * whole vector to LoadSites and SaveSites, so the file takes the model's current order.
 */
#include "sites/sitesmodel.h"

#include <algorithm>
#include <iterator>

namespace {

// Columns outside the enum yield an empty text, so data returns a QVariant holding an empty string
// rather than an invalid QVariant.
QString columnText(const SiteRow &Row, int Column) {
    switch (Column) {
    case SitesModel::UrlColumn:
        return Row.Url;
    case SitesModel::OutputFolderColumn:
        return Row.OutputFolder;
    case SitesModel::SettingsColumn:
        return Row.Settings;
    default:
        return {};
    }
}

} // namespace

SitesModel::SitesModel(QObject *Parent) : QAbstractTableModel(Parent) {
}

int SitesModel::rowCount(const QModelIndex &Parent) const {
    // Only the invisible root has children, so any valid parent reports no rows and views never
    // expand a row.
    return Parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int SitesModel::columnCount(const QModelIndex &Parent) const {
    return Parent.isValid() ? 0 : ColumnCount;
}

QVariant SitesModel::data(const QModelIndex &Index, int Role) const {
    // checkIndex turns away indexes of another model, out-of-range rows or columns and children of
    // a row, so the m_rows lookup below stays in range.
    if (!checkIndex(Index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // EditRole gives the same text as DisplayRole; every other role is empty.
    if (Role != Qt::DisplayRole && Role != Qt::EditRole)
        return {};
    return columnText(m_rows[static_cast<size_t>(Index.row())], Index.column());
}

QVariant SitesModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    // Vertical headers and other roles fall back to the base class, which numbers the rows.
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(Section, Orientation, Role);
    switch (Section) {
    case UrlColumn:
        return tr("URL");
    case OutputFolderColumn:
        return tr("Output Folder");
    case SettingsColumn:
        return tr("Settings");
    default:
        return {};
    }
}

Qt::ItemFlags SitesModel::flags(const QModelIndex &Index) const {
    if (!Index.isValid())
        return Qt::NoItemFlags;
    // ItemIsEditable is left out, so views cannot start an edit.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

bool SitesModel::removeRows(int Row, int Count, const QModelIndex &Parent) {
    // Refuses blocks that run past the end: with 3 rows, Row 2 and Count 2 gives 4 > 3 and returns
    // false.
    if (Parent.isValid() || Row < 0 || Count < 1 || Row + Count > rowCount())
        return false;
    beginRemoveRows(Parent, Row, Row + Count - 1);
    const auto first = m_rows.begin() + Row;
    m_rows.erase(first, first + Count);
    endRemoveRows();
    return true;
}

bool SitesModel::moveRows(const QModelIndex &SourceParent, int SourceRow, int Count,
                          const QModelIndex &DestinationParent, int DestinationChild) {
    // DestinationChild may equal rowCount, which moves the block to the end.
    if (SourceParent.isValid() || DestinationParent.isValid() || SourceRow < 0 || Count < 1 ||
        SourceRow + Count > rowCount() || DestinationChild < 0 || DestinationChild > rowCount())
        return false;
    // beginMoveRows refuses a destination inside the moved block or right after it.
    if (!beginMoveRows(SourceParent, SourceRow, SourceRow + Count - 1, DestinationParent, DestinationChild))
        return false;
    const auto first = m_rows.begin() + SourceRow;
    const auto last = first + Count;
    const auto to = m_rows.begin() + DestinationChild;
    // DestinationChild counts positions before the move. With A B C D, moving row 2 to 0 rotates
    // [0,3) into C A B D. Moving row 0 to 3 rotates [0,3) into B C A D.
    if (to < first)
        std::rotate(to, first, last);
    else
        std::rotate(first, last, to);
    endMoveRows();
    return true;
}

void SitesModel::sort(int Column, Qt::SortOrder Order) {
    if (Column < 0 || Column >= ColumnCount || m_rows.size() < 2)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Indices are sorted rather than rows so that each row's old and new positions are known for
    // the persistent index remap.
    std::vector<int> order(m_rows.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&](int A, int B) {
        const QString &a = columnText(m_rows[static_cast<size_t>(A)], Column);
        const QString &b = columnText(m_rows[static_cast<size_t>(B)], Column);
        // Descending swaps the operands and keeps a strict ordering, so stable_sort keeps equal
        // texts in their old order both ways.
        return Order == Qt::AscendingOrder ? a.compare(b, Qt::CaseSensitive) < 0
                                           : b.compare(a, Qt::CaseSensitive) < 0;
    });
    std::vector<SiteRow> sorted;
    sorted.reserve(m_rows.size());
    std::vector<int> newRowOf(m_rows.size());
    for (size_t to = 0; to < order.size(); ++to) {
        sorted.push_back(std::move(m_rows[static_cast<size_t>(order[to])]));
        // With texts b, a, c ascending, order is [1,0,2], giving newRowOf[1]=0 and newRowOf[0]=1.
        newRowOf[static_cast<size_t>(order[to])] = static_cast<int>(to);
    }
    m_rows = std::move(sorted);
    // The views keep their current row and selection on the same sites.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &index : before)
        after << index.sibling(newRowOf[static_cast<size_t>(index.row())], index.column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

SettingsRead SitesModel::settings(int Row) const {
    // The text is parsed on every call; nothing is cached.
    return ParseSettingsText(site(Row).Settings);
}

int SitesModel::findUrl(const QString &Url) const {
    const auto found =
        std::find_if(m_rows.begin(), m_rows.end(), [&](const SiteRow &R) { return R.Url == Url; });
    // Exact, case-sensitive comparison; with duplicate URLs the lowest row wins.
    return found == m_rows.end() ? -1 : static_cast<int>(std::distance(m_rows.begin(), found));
}

void SitesModel::setRows(std::vector<SiteRow> Rows) {
    // A reset rather than row signals, so views drop their selection and persistent indexes become
    // invalid.
    beginResetModel();
    m_rows = std::move(Rows);
    endResetModel();
}

int SitesModel::addSite(const SiteRow &Site) {
    // The new row's index is the old count, taken before the append.
    const int row = rowCount();
    beginInsertRows({}, row, row);
    m_rows.push_back(Site);
    endInsertRows();
    return row;
}

void SitesModel::replaceSite(int Row, const SiteRow &Site) {
    // at throws out_of_range before the signal, so an invalid Row changes nothing.
    m_rows.at(static_cast<size_t>(Row)) = Site;
    emit dataChanged(index(Row, 0), index(Row, ColumnCount - 1), {Qt::DisplayRole, Qt::EditRole});
}

SitesLoadResult SitesModel::load(const QString &Path) {
    SitesLoadResult loaded = LoadSites(Path);
    // The rows are copied, so the returned result still holds them, and the model is reset even
    // when loaded carries an error.
    setRows(loaded.Rows);
    return loaded;
}

void SitesModel::save(const QString &Path) const {
    // The file is written in the current row order, so a sort or move changes it.
    SaveSites(Path, m_rows);
}
