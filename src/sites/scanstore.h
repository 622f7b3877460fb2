#pragma once

#include "download/itemstate.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <stdexcept>
#include <vector>

// One row of a site's last scan as the Links Found list held it.
struct SavedLink {
    QString Url;
    QString LinkType; // the engine's type of the link ("zip", "pdf", ...)
    QString TypeText; // the Type column: the description of the file type
    qint64 Size = -1; // in bytes; -1 when unknown
    bool Checked = false;
    ItemState State; // None when the row was never downloaded
    QString FromUrl; // the page the link was found on
    bool operator==(const SavedLink &Other) const = default;
};

// A site's last scan: when it was made and its rows, in the list's order.
struct SavedScan {
    QDateTime ScannedAt; // UTC
    std::vector<SavedLink> Links;
};

// The store could not be opened, read or written; what() names the file and the cause.
class ScanStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The last scan of each site, kept in an SQLite database (through Qt SQL, in WAL mode)
// in the user's data folder, by the site's starting URL without user information, so
// that no password written in a URL is stored. A save replaces the site's previous scan
// in one transaction: when it fails (a full disk, say), the previous scan stays whole.
//
// Opening for writing creates the store when it is missing. A store that is damaged (not
// an SQLite database, a failed integrity check, or tables that are not this store's) is
// moved aside as NAME.damaged (NAME.damaged-2, ... when that exists), with its
// write-ahead log, and an empty store takes its place; damagedNotice() then says so. A
// store opened read-only is never changed: a damaged one throws.
//
// One object per connection, used on the thread that made it.
class ScanStore {
public:
    enum class Access { ReadWrite, ReadOnly };

    // Throws ScanStoreError when the store cannot be opened at all (no SQLite driver, a
    // folder that cannot be written, a store in use that cannot be read) or, read-only,
    // when it is damaged. A missing store opened read-only reads as an empty one.
    explicit ScanStore(const QString &Path, Access Mode = Access::ReadWrite);
    ~ScanStore();
    ScanStore(const ScanStore &) = delete;
    ScanStore &operator=(const ScanStore &) = delete;

    const QString &path() const { return m_path; }
    // What was wrong with the store found at opening and where it was kept; empty when
    // nothing was.
    const QString &damagedNotice() const { return m_damagedNotice; }

    // Replaces the last scan of the site at SiteUrl. A row's state that lasts only while
    // a run goes is kept as the run leaves it when the program ends: queued as never
    // downloaded, downloading as stopped (its part stays for resume). Throws
    // ScanStoreError naming the cause; the previous scan is then unchanged.
    void save(const QString &SiteUrl, const SavedScan &Scan);
    // The last scan of the site at SiteUrl; nothing when there is none. Throws
    // ScanStoreError when the store cannot be read.
    std::optional<SavedScan> load(const QString &SiteUrl) const;

    // The key of a site: its URL as stored, without user information.
    static QString siteKey(const QString &SiteUrl);

private:
    void open();
    // Why the open store is not a usable store of last scans; empty when it is one (an
    // empty database is one). Throws for failures that are not damage.
    QString damage();
    void createTables();
    void closeConnection();
    void keepDamaged(const QString &Why);

    QString m_path;
    Access m_mode;
    QString m_connection; // the Qt SQL connection's name; empty while none is open
    QString m_damagedNotice;
};

// <user data folder>/last-scans.db
QString ScanStorePath();
