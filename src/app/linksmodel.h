#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

// The rows of the Links Found list: URL, file-type description and size text, each with
// a check box on the URL column (unchecked when added).
//
// A scan can report tens of thousands of links, one event each, and the handler lets
// the event loop run for every one. A tree view lays out all its rows again after every
// insertion it is told of, so telling it of each row separately makes a row cost more as
// the list grows. New rows are therefore collected and handed to the views together,
// at most FlushIntervalMs after the first of them arrived (or at flush()); until then
// they are not part of the model. Sorting by a column is done here, so the rows of a
// sorted list are merged into their places when they arrive.
class LinksModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { UrlColumn, TypeColumn, SizeColumn, ColumnCount };
    static constexpr int FlushIntervalMs = 100;

    explicit LinksModel(QObject *parent = nullptr);

    // Queues a row; it joins the model at the next flush.
    void addLink(const QString &Url, const QString &Type, const QString &SizeText, double Size);
    // Hands the queued rows to the model (and its views) now.
    void flush();
    int pendingCount() const { return static_cast<int>(m_pending.size()); }
    // Removes every row, queued ones included.
    void clear();

    // The column the rows are sorted by (-1: the order in which they were reported).
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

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
        quint64 Seq = 0; // order of arrival
        bool Checked = false;
    };

    bool before(const Row &a, const Row &b) const;
    // Moves the rows into the order given by newOrder (old row numbers in their new
    // places), keeping persistent indexes (selection, current row) on their rows.
    void reorder(const std::vector<int> &newOrder);

    // Rows are held by pointer so that sorting and merging move pointers, not texts.
    std::vector<std::unique_ptr<Row>> m_rows;
    std::vector<std::unique_ptr<Row>> m_pending;
    quint64 m_nextSeq = 0;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QTimer m_flushTimer;
};
