// The Links Found rows taken out and put back whole, for a site's last scan, and their
// checks set in bulk.
#include "app/linksmodel.h"

#include <algorithm>

std::vector<LinksModel::RowData> LinksModel::rowsData() const {
    std::vector<RowData> rows;
    rows.reserve(m_rows.size());
    for (const std::unique_ptr<Row> &row : m_rows)
        rows.push_back({row->Url, row->Type, row->SizeText, row->Size, row->Checked, row->State,
                        row->LinkType, row->From});
    return rows;
}

void LinksModel::setRowsData(std::vector<RowData> Rows) {
    m_flushTimer.stop();
    beginResetModel();
    dropRows();
    m_rows.reserve(Rows.size());
    m_byUrl.reserve(static_cast<qsizetype>(Rows.size()));
    for (RowData &data : Rows) {
        m_rows.push_back(
            std::make_unique<Row>(Row{std::move(data.Url), std::move(data.Type), std::move(data.SizeText),
                                      data.Size, std::move(data.State), m_nextSeq++, -1, data.Checked,
                                      std::move(data.LinkType), std::move(data.From)}));
        m_byUrl.insert(m_rows.back()->Url, m_rows.back().get());
    }
    // Rows saved from a list sorted the same way are in order already; checking costs
    // one pass, sorting many more.
    const auto less = [this](const std::unique_ptr<Row> &a, const std::unique_ptr<Row> &b) {
        return before(*a, *b);
    };
    if (m_sortColumn >= 0 && !std::is_sorted(m_rows.begin(), m_rows.end(), less))
        std::stable_sort(m_rows.begin(), m_rows.end(), less);
    renumber();
    endResetModel();
}

QString LinksModel::linkType(int Row) const {
    return Row >= 0 && Row < rowCount() ? m_rows[size_t(Row)]->LinkType : QString();
}

bool LinksModel::isChecked(int Row) const {
    return Row >= 0 && Row < rowCount() && m_rows[size_t(Row)]->Checked;
}

int LinksModel::setChecked(const std::vector<int> &Rows, bool Checked) {
    // One change signal over the span of the changed rows: a view told of every row on its
    // own repaints and looks each one up, which costs more than the change.
    int changed = 0;
    int first = rowCount();
    int last = -1;
    for (int row : Rows) {
        if (row < 0 || row >= rowCount() || m_rows[size_t(row)]->Checked == Checked)
            continue;
        m_rows[size_t(row)]->Checked = Checked;
        ++changed;
        first = std::min(first, row);
        last = std::max(last, row);
    }
    if (changed > 0)
        emit dataChanged(index(first, UrlColumn), index(last, UrlColumn), {Qt::CheckStateRole});
    return changed;
}
