#pragma once

#include "sites/siterecord.h"
#include "sites/sitestore.h"

#include <QAbstractTableModel>
#include <QString>

#include <vector>

// The sites list: one row per site record, in the order the sites file keeps them, with
// the columns the Sites tab shows (the settings text is the third, which the tab hides).
// The records are kept exactly as read or given, so that saving writes the same file for
// the same rows; the typed settings are read from the stored text on request. Rows are
// changed through the model only (it takes no edits from a view).
class SitesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { UrlColumn, OutputFolderColumn, SettingsColumn, ColumnCount };

    explicit SitesModel(QObject *Parent = nullptr);

    int rowCount(const QModelIndex &Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &Index) const override;
    bool removeRows(int Row, int Count, const QModelIndex &Parent = QModelIndex()) override;
    bool moveRows(const QModelIndex &SourceParent, int SourceRow, int Count,
                  const QModelIndex &DestinationParent, int DestinationChild) override;
    // Orders the rows by the text of Column, as the sites list did on a header click
    // (case-sensitive, rows of equal text keep their order). The file is saved in the
    // new order.
    void sort(int Column, Qt::SortOrder Order = Qt::AscendingOrder) override;

    const std::vector<SiteRow> &rows() const { return m_rows; }
    // The record of Row; Row must be one of the model's rows (std::out_of_range otherwise).
    const SiteRow &site(int Row) const { return m_rows.at(static_cast<size_t>(Row)); }
    // The typed settings of Row (see ParseSettingsText).
    SettingsRead settings(int Row) const;
    // The first row whose starting URL is Url as stored; -1 when there is none.
    int findUrl(const QString &Url) const;

    void setRows(std::vector<SiteRow> Rows);
    // Appends Site and returns its row.
    int addSite(const SiteRow &Site);
    // Replaces the record of Row (one of the model's rows) with Site.
    void replaceSite(int Row, const SiteRow &Site);

    // Reads the sites file at Path into the model: on failure the rows read before the
    // fault, and the error. LoadSites' exceptions pass through with the model unchanged.
    SitesLoadResult load(const QString &Path);
    // Writes the rows to Path (SaveSites: atomic; throws SiteStoreError).
    void save(const QString &Path) const;

private:
    std::vector<SiteRow> m_rows;
};
