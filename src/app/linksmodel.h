#pragma once

#include "download/itemstate.h"

#include <QAbstractTableModel>
#include <QMultiHash>
#include <QSet>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

// The rows of the Links Found list: URL, file-type description, size text and download
// state, each with a check box on the URL column (unchecked when added). Sizes and
// states arrive later, by URL, as size look-ups answer and downloads move on.
//
// A scan can report tens of thousands of links, one event each, and the handler lets
// the event loop run for every one. A tree view lays out all its rows again after every
// insertion it is told of, so telling it of each row separately makes a row cost more as
// the list grows. New rows are therefore collected and handed to the views together,
// at most FlushIntervalMs after the first of them arrived (or at flush()); until then
// they are not part of the model. Sizes and states are batched the same way: a row takes
// its new value at once, but the views hear of the changed rows together at the next
// flush, in one notice, so that thousands of size answers cost the views a few refreshes
// a second and nothing per answer that grows with the list. Sorting by a column is done
// here, so the rows of a sorted list are merged into their places when they arrive, and
// rows whose sort key changed are moved to theirs at the flush.
class LinksModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { UrlColumn, TypeColumn, SizeColumn, StateColumn, ColumnCount };
    static constexpr int FlushIntervalMs = 100;

    explicit LinksModel(QObject *parent = nullptr);

    // Queues a row; it joins the model at the next flush. Size -1 is unknown (sorted
    // before every known size). LinkType is the engine's type of the link ("zip"), From
    // the page it was found on; the list keeps them for the saved scan.
    void addLink(const QString &Url, const QString &Type, const QString &SizeText, double Size,
                 const QString &LinkType = QString(), const QString &From = QString());
    // The size and the download state of the rows of that URL, queued ones included. The
    // views are told at the next flush; in a list sorted by that column, the changed rows
    // move to their new places then. The State column shows the state in words
    // (ItemState::text).
    void setSize(const QString &Url, const QString &SizeText, double Size);
    void setState(const QString &Url, const ItemState &State);
    // The download state of a row (None for a row out of range).
    ItemState state(int Row) const;
    // The row of that URL (-1 when it is not in the model, or still queued).
    int rowOf(const QString &Url) const;
    // The engine's type of a row's link ("zip"; empty for a row out of range).
    QString linkType(int Row) const;
    bool isChecked(int Row) const;
    // Checks or unchecks those rows (out of range ones are skipped) and tells the views
    // once; returns how many rows changed.
    int setChecked(const std::vector<int> &Rows, bool Checked);
    // Hands the queued rows to the model (and its views) now, and tells the views of the
    // rows whose size or state changed since the last flush.
    void flush();
    int pendingCount() const { return static_cast<int>(m_pending.size()); }
    // Removes every row, queued ones included.
    void clear();

    // A row whole, as a site's last scan keeps it (linksmodel_rows.cpp).
    struct RowData {
        QString Url;
        QString Type;
        QString SizeText;
        double Size = -1;
        bool Checked = false;
        ItemState State;
        QString LinkType;
        QString From;
    };
    // The rows in the list's order; queued rows are not part of it yet.
    std::vector<RowData> rowsData() const;
    // Replaces every row, queued ones included, with Rows in their order, in one reset of
    // the views. A list sorted by a column shows them in its order.
    void setRowsData(std::vector<RowData> Rows);

    // The column the rows are sorted by (-1: the order in which they were reported).

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

private:
    struct Row {
        QString Url;
        QString Type;
        QString SizeText;
        double Size = 0;
        ItemState State;
        quint64 Seq = 0; // order of arrival
        int Index = -1;  // place in m_rows; -1 while queued
        bool Checked = false;
        QString LinkType;
        QString From;
    };

    bool before(const Row &a, const Row &b) const;
    // Calls Change on each row of that URL and tells the views of the column.
    template <typename Change> void changeRows(const QString &Url, int Column, Change &&Apply);
    // Tells the views of the rows changed since the last flush and, in a list sorted by a
    // changed column, merges them into their places among the others.
    void placeChanged();
    // Joins the queued rows to the list (in their places, in a sorted list).
    void insertPending();
    // Forgets every row, queued and changed ones included (inside a reset of the views).
    void dropRows();
    // Moves the rows into the order given by newOrder (old row numbers in their new
    // places), keeping persistent indexes (selection, current row) on their rows.
    void reorder(const std::vector<int> &newOrder);

    // Gives the rows from First on their places again.
    void renumber(size_t First = 0);

    // Rows are held by pointer so that sorting and merging move pointers, not texts.
    std::vector<std::unique_ptr<Row>> m_rows;
    std::vector<std::unique_ptr<Row>> m_pending;
    QMultiHash<QString, Row *> m_byUrl; // rows and queued rows
    QSet<Row *> m_changed;              // rows of the list changed since the last flush
    unsigned m_changedColumns = 0;      // their columns, one bit each
    quint64 m_nextSeq = 0;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QTimer m_flushTimer;
};
