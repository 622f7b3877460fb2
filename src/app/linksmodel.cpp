/*
 * Holds the table of link rows. Each row is owned through a unique_ptr in m_rows and is also
 * listed under its URL in m_byUrl, so sizes and states reach every row of that URL. New rows wait
 * in m_pending and changed cells in m_changed until flush runs, either from a single-shot timer or
 * when called directly. flush first signals changed cells and re-places rows whose sort key
 * changed, then appends the pending rows and merges them into the sort order. A row's Index is its
 * position in m_rows (-1 while pending), and renumber keeps it correct after every insert, removal
 * and reorder; Seq, given on arrival, breaks sort ties.
 */
#include "app/linksmodel.h"

#include <algorithm>
#include <iterator>
#include <numeric>

LinksModel::LinksModel(QObject *parent) : QAbstractTableModel(parent) {
    // The timer is only started when idle, so the first change opens a window of FlushIntervalMs
    // and later changes join that batch instead of postponing it.
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(FlushIntervalMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &LinksModel::flush);
}

// A new row starts with Index -1, marking it pending, unchecked, with an empty state. Several rows
// may share a URL; each one is listed under it.
void LinksModel::addLink(const QString &Url, const QString &Type, const QString &SizeText, double Size,
                         const QString &LinkType, const QString &From) {
    m_pending.push_back(
        std::make_unique<Row>(Row{Url, Type, SizeText, Size, {}, m_nextSeq++, -1, false, LinkType, From}));
    m_byUrl.insert(Url, m_pending.back().get());
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

// Every row of the URL takes the change. The column is kept as a bit, so the Size column adds 1u
// << SizeColumn to m_changedColumns.
template <typename Change> void LinksModel::changeRows(const QString &Url, int Column, Change &&Apply) {
    for (auto it = m_byUrl.constFind(Url); it != m_byUrl.constEnd() && it.key() == Url; ++it) {
        Row *row = it.value();
        Apply(*row);
        if (row->Index < 0)
            continue; // a queued row joins with its new value
        m_changed.insert(row);
        m_changedColumns |= 1u << Column;
        if (!m_flushTimer.isActive())
            m_flushTimer.start();
    }
}

// One dataChanged covers the bounding box of the changed rows and columns. Changes in rows 3 and
// 40 of one column signal rows 3 to 40 of that column.
void LinksModel::placeChanged() {
    if (m_changed.isEmpty())
        return;
    // first starts past the last row so that std::min finds the smallest Index.
    int first = rowCount();
    int last = -1;
    std::vector<int> moved;
    moved.reserve(static_cast<size_t>(m_changed.size()));
    for (const Row *row : std::as_const(m_changed)) {
        first = std::min(first, row->Index);
        last = std::max(last, row->Index);
        moved.push_back(row->Index);
    }
    const unsigned columns = m_changedColumns;
    m_changed.clear();
    m_changedColumns = 0;
    int left = ColumnCount, right = -1;
    for (int column = 0; column < ColumnCount; ++column) {
        if (columns & (1u << column)) {
            left = std::min(left, column);
            right = std::max(right, column);
        }
    }
    emit dataChanged(index(first, left), index(last, right), {Qt::DisplayRole});
    // Rows only need to move when the list is sorted and the sort column is among the changed
    // ones.
    if (m_sortColumn < 0 || !(columns & (1u << m_sortColumn)))
        return;

    // The rows that kept their keys are still in order: sort the changed ones and merge
    // the two, a pass over the list once per flush rather than once per answer.
    const auto less = [this](int a, int b) { return before(*m_rows[size_t(a)], *m_rows[size_t(b)]); };
    // The kept rows are still ordered among themselves, so one merge gives the full order.
    // Example: rows 0 to 4 sorted by size, and row 1 grows past row 4: kept 0,2,3,4, moved 1,
    // merged 0,2,3,4,1. before never ties because Seq differs.
    std::sort(moved.begin(), moved.end(), less);
    std::vector<char> isMoved(m_rows.size(), 0);
    for (int row : moved)
        isMoved[size_t(row)] = 1;
    std::vector<int> kept;
    kept.reserve(m_rows.size() - moved.size());
    for (int row = 0; row < rowCount(); ++row) {
        if (!isMoved[size_t(row)])
            kept.push_back(row);
    }
    std::vector<int> newOrder;
    newOrder.reserve(m_rows.size());
    std::merge(kept.begin(), kept.end(), moved.begin(), moved.end(), std::back_inserter(newOrder), less);
    // An unchanged order skips reorder and its layout signals.
    bool same = true;
    for (size_t i = 0; i < newOrder.size() && same; ++i)
        same = newOrder[i] == static_cast<int>(i);
    if (!same)
        reorder(newOrder);
}

void LinksModel::setSize(const QString &Url, const QString &SizeText, double Size) {
    changeRows(Url, SizeColumn, [&](Row &row) {
        row.SizeText = SizeText;
        row.Size = Size;
    });
}

void LinksModel::setState(const QString &Url, const ItemState &State) {
    changeRows(Url, StateColumn, [&](Row &row) { row.State = State; });
}

// An out-of-range row gives a default ItemState instead of failing.
ItemState LinksModel::state(int Row) const {
    return Row >= 0 && Row < rowCount() ? m_rows[size_t(Row)]->State : ItemState{};
}

// Gives the lowest listed row of the URL; pending rows are not counted; -1 when there is none.
int LinksModel::rowOf(const QString &Url) const {
    int found = -1;
    for (auto it = m_byUrl.constFind(Url); it != m_byUrl.constEnd() && it.key() == Url; ++it) {
        if (it.value()->Index >= 0 && (found < 0 || it.value()->Index < found))
            found = it.value()->Index;
    }
    return found;
}

// placeChanged must run first, because insertPending's binary search assumes the old rows are
// already in order, and a row whose key changed would break that.
void LinksModel::flush() {
    m_flushTimer.stop();
    // The rows in the list are put in order first: the queued ones are merged among them.
    placeChanged();
    insertPending();
}

// The rows are appended at the end with an insert signal, then moved into place with one reorder.
void LinksModel::insertPending() {
    if (m_pending.empty())
        return;
    const int first = rowCount();
    const int count = static_cast<int>(m_pending.size());
    beginInsertRows(QModelIndex(), first, first + count - 1);
    m_rows.insert(m_rows.end(), std::make_move_iterator(m_pending.begin()),
                  std::make_move_iterator(m_pending.end()));
    m_pending.clear();
    // Renumbering from first gives the appended rows their Index, which takes them out of the
    // pending state for changeRows and rowOf.
    renumber(static_cast<size_t>(first));
    endInsertRows();
    if (m_sortColumn < 0)
        return; // arrival order: appending was all there was to do

    // The old rows are in order. Sort the new ones, find each one's place among the old
    // ones by binary search (the places only grow, as the new rows are in order), and
    // interleave: the string comparisons grow with the new rows, not with the list.
    std::vector<int> added(count);
    std::iota(added.begin(), added.end(), first);
    // Example: old keys a,c,e at rows 0 to 2, new b at row 3 and d at row 4. b's place is 1 and
    // d's is 2, so merged is 0,3,1,4,2.
    const auto less = [this](int a, int b) { return before(*m_rows[a], *m_rows[b]); };
    std::stable_sort(added.begin(), added.end(), less);
    std::vector<int> merged;
    merged.reserve(static_cast<size_t>(first + count));
    int old = 0;
    for (int next : added) {
        int lo = old, hi = first;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (less(mid, next))
                lo = mid + 1;
            else
                hi = mid;
        }
        for (; old < lo; ++old)
            merged.push_back(old);
        merged.push_back(next);
    }
    for (; old < first; ++old)
        merged.push_back(old);
    reorder(merged);
}

void LinksModel::clear() {
    // The timer is stopped so that no flush runs over the emptied lists.
    m_flushTimer.stop();
    beginResetModel();
    dropRows();
    endResetModel();
}

// m_byUrl and m_changed hold raw pointers into the rows, so they are emptied with them. m_nextSeq
// and the sort column are kept.
void LinksModel::dropRows() {
    m_rows.clear();
    m_pending.clear();
    m_byUrl.clear();
    m_changed.clear();
    m_changedColumns = 0;
}

int LinksModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int LinksModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant LinksModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row &row = *m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case UrlColumn:
            return row.Url;
        case TypeColumn:
            return row.Type;
        case SizeColumn:
            return row.SizeText;
        case StateColumn:
            return row.State.text();
        default:
            return {};
        }
    case Qt::CheckStateRole:
        if (index.column() == UrlColumn)
            return row.Checked ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::ToolTipRole:
        // A failure's reason, or a long type description, may be wider than the column.
        if (index.column() == StateColumn && row.State.State == DownloadState::Failed)
            return row.State.text();
        if (index.column() == TypeColumn && !row.Type.isEmpty())
            return row.Type;
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == SizeColumn)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return {};
    default:
        return {};
    }
}

// Only the URL column's check can be set. The call returns true even when the check was already as
// asked, and only a real change emits dataChanged.
bool LinksModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (!index.isValid() || index.row() >= rowCount() || index.column() != UrlColumn ||
        role != Qt::CheckStateRole)
        return false;
    const bool checked = value.toInt() == Qt::Checked;
    Row &row = *m_rows[index.row()];
    if (row.Checked != checked) {
        row.Checked = checked;
        emit dataChanged(index, index, {Qt::CheckStateRole});
    }
    return true;
}

Qt::ItemFlags LinksModel::flags(const QModelIndex &index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == UrlColumn)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant LinksModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case UrlColumn:
        return tr("URL");
    case TypeColumn:
        return tr("Type");
    case SizeColumn:
        return tr("Size");
    case StateColumn:
        return tr("State");
    default:
        return {};
    }
}

// State rows compare by their shown text. With no valid sort column c stays 0, so the order falls
// to Seq.
bool LinksModel::before(const Row &a, const Row &b) const {
    int c = 0;
    switch (m_sortColumn) {
    case UrlColumn:
        c = a.Url.compare(b.Url, Qt::CaseInsensitive);
        break;
    case TypeColumn:
        c = a.Type.compare(b.Type, Qt::CaseInsensitive);
        break;
    case SizeColumn:
        c = a.Size < b.Size ? -1 : (b.Size < a.Size ? 1 : 0);
        break;
    case StateColumn:
        c = a.State.text().compare(b.State.text(), Qt::CaseInsensitive);
        break;
    default:
        break;
    }
    // Only the key comparison is turned around; Seq is not, so equal keys stay in arrival order
    // whichever way the list is sorted.
    if (m_sortOrder == Qt::DescendingOrder)
        c = -c;
    // Equal keys keep the order of arrival in both directions.
    return c != 0 ? c < 0 : a.Seq < b.Seq;
}

void LinksModel::sort(int column, Qt::SortOrder order) {
    // An out-of-range column, such as -1, sorts by Seq alone, which restores arrival order; later
    // inserts then just append.
    m_sortColumn = column >= 0 && column < ColumnCount ? column : -1;
    m_sortOrder = order;
    std::vector<int> byKey(m_rows.size());
    std::iota(byKey.begin(), byKey.end(), 0);
    std::stable_sort(byKey.begin(), byKey.end(),
                     [this](int a, int b) { return before(*m_rows[a], *m_rows[b]); });
    reorder(byKey);
}

// newOrder[i] is the old row that goes to position i, and oldToNew turns that around: newOrder
// 2,0,1 gives oldToNew 1,2,0. Persistent indexes such as the selection are moved with their rows.
void LinksModel::reorder(const std::vector<int> &newOrder) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> oldToNew(newOrder.size());
    for (size_t i = 0; i < newOrder.size(); ++i)
        oldToNew[newOrder[i]] = static_cast<int>(i);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &index : from)
        to.append(index.isValid() ? createIndex(oldToNew[index.row()], index.column()) : QModelIndex());
    changePersistentIndexList(from, to);

    std::vector<std::unique_ptr<Row>> rows;
    rows.reserve(m_rows.size());
    for (int old : newOrder)
        rows.push_back(std::move(m_rows[old]));
    m_rows.swap(rows);
    renumber();
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

bool LinksModel::removeRows(int row, int count, const QModelIndex &parent) {
    if (parent.isValid() || row < 0 || count < 1 || row + count > rowCount())
        return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    // The URL entries and change marks point at the rows being erased, so they are dropped first
    // to keep no pointer to a freed row. Pending rows are left alone.
    for (int i = row; i < row + count; ++i) {
        m_byUrl.remove(m_rows[size_t(i)]->Url, m_rows[size_t(i)].get());
        m_changed.remove(m_rows[size_t(i)].get());
    }
    m_rows.erase(m_rows.begin() + row, m_rows.begin() + row + count);
    renumber(static_cast<size_t>(row));
    endRemoveRows();
    return true;
}

void LinksModel::renumber(size_t First) {
    for (size_t i = First; i < m_rows.size(); ++i)
        m_rows[i]->Index = static_cast<int>(i);
}
