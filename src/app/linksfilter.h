#pragma once

#include <QSet>
#include <QSortFilterProxyModel>
#include <QString>

class LinksModel;
class QAbstractItemView;

// What the Links Found list shows of its rows: those whose link is of one of the chosen
// types (the engine's type of the link: "zip", "jpg"), and with Others those of a type no
// box of the site editor offers (pages, unknown types). Nothing chosen shows every row.
//
// The rows stay in LinksModel, which sorts itself and takes new rows in batches; this
// proxy only leaves rows out, in the model's order, so that a filter costs one look-up
// per row and never a sort of its own. Sorting the proxy sorts the model.
class LinksTypeFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit LinksTypeFilter(QObject *parent = nullptr);

    void setSourceModel(QAbstractItemModel *Source) override;
    void setTypes(const QSet<QString> &Types, bool Others);
    bool isFiltering() const { return !m_types.isEmpty() || m_others; }
    // Whether the row of the model (not of this proxy) is shown.
    bool showsRow(int SourceRow) const;

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    const LinksModel *m_links = nullptr;
    QSet<QString> m_types;
    bool m_others = false;
    QSet<QString> m_offered; // every type the site editor offers
};

// The rows under a Links Found view: its model, or the model behind its filter; null when
// it shows neither.
LinksModel *linksModelOf(const QAbstractItemView &View);
// The model's row of an index of that view (its own row when the view shows the model).
int linksRowOf(const QModelIndex &ViewIndex);
