/*
 * Keeps the last scan of each site in an SQLite database, so its link list can be shown again
 * later. The constructor opens the store and checks it with damage(). When writing, it moves a
 * damaged file aside with keepDamaged, sets WAL and builds the tables with createTables. A
 * read-only store that is absent or empty stays closed, and load then returns nullopt. save
 * replaces a site's scan in one transaction, writing each page and type once and the links in
 * batches. load reads pages and types into tables indexed by id and rebuilds the rows in pos
 * order. Each ScanStore owns one named Qt SQL connection, which closeConnection removes.
 */
#include "sites/scanstore.h"

#include "sites/userdata.h"
#include "url/urlsplit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>

namespace {

// "LHLS" in the database header: a database of another program is not taken for ours.
constexpr int ApplicationId = 0x4C484C53;
// Written as user_version by createTables; damage() reports any store of another version as
// damaged.
constexpr int SchemaVersion = 1;

// The schema, statement by statement, as sqlite_master keeps it: a store whose tables
// are not exactly these is not this store. A scan's pages (where links were found) and
// types are kept once each and named by number in its rows, which keeps a row small: a
// list of 100,000 rows has a few thousand pages and a few dozen types.
const char *const Tables[][2] = {
    {"scans",
     "CREATE TABLE scans (id INTEGER PRIMARY KEY, site TEXT NOT NULL UNIQUE, scanned_at INTEGER NOT NULL)"},
    {"pages", "CREATE TABLE pages (scan INTEGER NOT NULL, id INTEGER NOT NULL, url TEXT NOT NULL, "
              "PRIMARY KEY (scan, id)) WITHOUT ROWID"},
    {"types", "CREATE TABLE types (scan INTEGER NOT NULL, id INTEGER NOT NULL, link_type TEXT NOT NULL, "
              "type_text TEXT NOT NULL, PRIMARY KEY (scan, id)) WITHOUT ROWID"},
    // The rows of a scan in the list's order (pos). state: 0 never downloaded, 1 done,
    // 2 up to date, 3 failed (reason says why), 4 stopped.
    {"links", "CREATE TABLE links (scan INTEGER NOT NULL, pos INTEGER NOT NULL, url TEXT NOT NULL, "
              "type INTEGER NOT NULL, size INTEGER, checked INTEGER NOT NULL, "
              "state INTEGER NOT NULL CHECK (state BETWEEN 0 AND 4), reason TEXT NOT NULL, "
              "page INTEGER NOT NULL, PRIMARY KEY (scan, pos)) WITHOUT ROWID"},
};

// Rows go in this many to a statement: the driver's cost is per statement as much as per
// value.
constexpr int RowsPerInsert = 100;

// SQLite's primary result codes that matter here (the driver reports extended ones).
constexpr int SqliteCorrupt = 11;
constexpr int SqliteFull = 13;
// Reported when the file's header is not SQLite's; damage() takes it, and SqliteCorrupt, as damage
// rather than as an error.
constexpr int SqliteNotADatabase = 26;

// The driver gives the extended code as text, whose low byte is the primary code: 267 & 0xff gives
// 11, SqliteCorrupt. A text that is not a number gives -1, which matches no code here.
int PrimaryCode(const QSqlError &Error) {
    bool ok = false;
    const int code = Error.nativeErrorCode().toInt(&ok);
    return ok ? (code & 0xff) : -1;
}

// The cause of a failure in words, SQLite's own text included.
QString Cause(const QSqlError &Error) {
    // SQLite's own text is preferred; Qt's combined text stands in when the driver gave none.
    const QString text = Error.databaseText().isEmpty() ? Error.text() : Error.databaseText();
    if (PrimaryCode(Error) == SqliteFull)
        return QStringLiteral("the disk is full (%1)").arg(text);
    return text;
}

// Maps a row's state to the column's range 0 to 4; Queued becomes 0 and Downloading becomes 4, so
// a loaded row never has either of those two states.
int StateCode(const ItemState &State) {
    switch (State.State) {
    case DownloadState::None:
    case DownloadState::Queued: // a queued item never started
        return 0;
    case DownloadState::Done:
        return 1;
    case DownloadState::UpToDate:
        return 2;
    case DownloadState::Failed:
        return 3;
    case DownloadState::Downloading: // ended with the run; what arrived stays as the part
    case DownloadState::Stopped:
        return 4;
    }
    // Reached only for a value outside the enumeration.
    return 0;
}

// Codes outside 1 to 4 read as a default ItemState; the reason is kept only for code 3.
ItemState StateOf(int Code, const QString &Reason) {
    switch (Code) {
    case 1:
        return DownloadState::Done;
    case 2:
        return DownloadState::UpToDate;
    case 3:
        return ItemState::failed(Reason);
    case 4:
        return DownloadState::Stopped;
    default:
        return {};
    }
}

// The texts of a row are never NULL: an empty text is bound as one.
QString Text(const QString &Value) {
    // Qt binds a null QString as SQL NULL, which the NOT NULL columns refuse; QStringLiteral("")
    // is empty but not null.
    return Value.isNull() ? QStringLiteral("") : Value;
}

// Each store gets a connection name of its own. The atomic counter keeps names apart across
// threads, so no two stores share a connection or remove each other's.
QString NextConnectionName() {
    static std::atomic<int> next{0};
    return QStringLiteral("linkharbor-scanstore-%1").arg(next++);
}

} // namespace

QString ScanStorePath() {
    return UserDataFolder() + QStringLiteral("/last-scans.db");
}

QString ScanStore::siteKey(const QString &SiteUrl) {
    std::string url = SiteUrl.toStdString();
    if (TakeUserInfo(url))
        return QString::fromStdString(url);
    // A site stored without a scheme is scanned as http.
    if (std::string withScheme = "http://" + url; TakeUserInfo(withScheme))
        return QString::fromStdString(withScheme.substr(7));
    return SiteUrl;
}

ScanStore::ScanStore(const QString &Path, Access Mode) : m_path(Path), m_mode(Mode) {
    if (m_mode == Access::ReadOnly && !QFileInfo::exists(m_path))
        return; // no store yet: nothing was ever saved
    // Only a writer makes the parent folder; a reader leaves the file system as it finds it.
    if (m_mode == Access::ReadWrite) {
        const QString folder = QFileInfo(m_path).absolutePath();
        if (!QDir().mkpath(folder))
            throw ScanStoreError(
                QStringLiteral("Cannot open the store of last scans \"%1\": cannot create the "
                               "folder \"%2\"")
                    .arg(m_path, folder)
                    .toStdString());
    }
    // On any exception the connection is closed before rethrowing, so a failed constructor leaves
    // no registered connection behind.
    try {
        open();
        // The table count is read only for an intact store: zero tables means a new file, which a
        // writer fills and a reader closes again.
        bool fresh = false;
        QString why = damage();
        if (why.isEmpty()) {
            QSqlQuery tables(QSqlDatabase::database(m_connection, false));
            fresh = tables.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) && tables.next() &&
                    tables.value(0).toInt() == 0;
            tables.finish();
        }
        if (why.isEmpty() && fresh && m_mode == Access::ReadOnly) {
            closeConnection(); // an empty database holds no scan
            return;
        }
        // A damaged store is an error for a reader, but a writer moves it aside, reopens at the
        // same path and starts from an empty schema.
        if (!why.isEmpty()) {
            if (m_mode == Access::ReadOnly)
                throw ScanStoreError(QStringLiteral("The store of last scans \"%1\" is damaged: %2")
                                         .arg(m_path, why)
                                         .toStdString());
            keepDamaged(why);
            fresh = true;
        }
        if (m_mode == Access::ReadWrite) {
            QSqlQuery wal(QSqlDatabase::database(m_connection, false));
            // Readers (linkharbor-cli) go on while the window writes; a save is one commit.
            if (!wal.exec(QStringLiteral("PRAGMA journal_mode = WAL")))
                throw ScanStoreError(QStringLiteral("Cannot open the store of last scans \"%1\": %2")
                                         .arg(m_path, Cause(wal.lastError()))
                                         .toStdString());
            wal.finish();
            // Only a new or replaced file gets the tables; an intact store keeps its rows.
            if (fresh)
                createTables();
        }
    } catch (...) {
        closeConnection();
        throw;
    }
}

ScanStore::~ScanStore() {
    closeConnection();
}

// Adds a new named connection on each call, so keepDamaged can call it again after closing the
// previous one.
void ScanStore::open() {
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        throw ScanStoreError(
            QStringLiteral("Cannot open the store of last scans \"%1\": the SQLite driver of Qt "
                           "SQL is not installed (package libqt6sql6-sqlite)")
                .arg(m_path)
                .toStdString());
    m_connection = NextConnectionName();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    // Unless opened read-only, SQLite creates the file here when it is absent.
    db.setDatabaseName(m_path);
    // A reader waits for a writer's commit rather than failing at once.
    db.setConnectOptions(m_mode == Access::ReadOnly
                             ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000")
                             : QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open())
        throw ScanStoreError(QStringLiteral("Cannot open the store of last scans \"%1\": %2")
                                 .arg(m_path, Cause(db.lastError()))
                                 .toStdString());
}

void ScanStore::closeConnection() {
    if (m_connection.isEmpty())
        return;
    {
        // The handle lives in its own block so it is gone before removeDatabase; Qt warns when a
        // connection is removed while a handle to it still exists.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
    // Cleared, so a later call (the destructor after a read-only store closed itself) returns at
    // once.
    m_connection.clear();
}

// An empty text means the store is sound or a brand-new empty file; any other text says why it is
// damaged. It throws only when the check cannot run for a reason other than damage, such as a
// lock.
QString ScanStore::damage() {
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("PRAGMA quick_check"))) {
        const int code = PrimaryCode(q.lastError());
        if (code == SqliteNotADatabase)
            return QStringLiteral("it is not an SQLite database");
        if (code == SqliteCorrupt)
            return QStringLiteral("its integrity check failed: %1").arg(Cause(q.lastError()));
        // Not damage: a store that is locked, or cannot be read, is left as it is.
        throw ScanStoreError(QStringLiteral("Cannot read the store of last scans \"%1\": %2")
                                 .arg(m_path, Cause(q.lastError()))
                                 .toStdString());
    }
    // quick_check answers a single "ok" row when it finds nothing; otherwise the first row's text
    // is reported.
    if (!q.next() || q.value(0).toString() != QLatin1String("ok"))
        return QStringLiteral("its integrity check failed: %1").arg(q.value(0).toString());

    const auto number = [&](const QString &Pragma) {
        QSqlQuery read(QSqlDatabase::database(m_connection, false));
        return read.exec(Pragma) && read.next() ? read.value(0).toLongLong() : -1;
    };
    const qint64 application = number(QStringLiteral("PRAGMA application_id"));
    const qint64 version = number(QStringLiteral("PRAGMA user_version"));
    std::map<QString, QString> tables;
    // SQLite's own objects, such as the automatic index behind the UNIQUE of scans.site, are left
    // out of the comparison.
    if (!q.exec(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'")))
        return QStringLiteral("its table list cannot be read: %1").arg(Cause(q.lastError()));
    while (q.next())
        tables[q.value(0).toString()] = q.value(1).toString();

    if (tables.empty() && application == 0 && version == 0)
        return QString(); // a new, empty database
    if (application != ApplicationId)
        return QStringLiteral("it is not a store of last scans (application id %1)").arg(application);
    if (version != SchemaVersion)
        return QStringLiteral("its tables are of version %1, not %2").arg(version).arg(SchemaVersion);
    std::map<QString, QString> expected;
    for (const auto &table : Tables)
        expected[QString::fromLatin1(table[0])] = QString::fromLatin1(table[1]);
    // Each stored CREATE text must match exactly, so a table of the same name with other columns
    // makes the store foreign.
    if (tables != expected)
        return QStringLiteral("its tables are not those of a store of last scans");
    return QString();
}

// Closes the connection before the rename, moves the file to the first free name among .damaged,
// .damaged-2 and up, then reopens the same path, where SQLite makes a new file.
void ScanStore::keepDamaged(const QString &Why) {
    closeConnection();
    QString copy = m_path + QStringLiteral(".damaged");
    for (int n = 2; QFileInfo::exists(copy) && n < 1000; ++n)
        copy = m_path + QStringLiteral(".damaged-%1").arg(n);
    QFile store(m_path);
    if (!store.rename(copy))
        throw ScanStoreError(
            QStringLiteral("The store of last scans \"%1\" is damaged (%2) and cannot be moved "
                           "aside as \"%3\": %4")
                .arg(m_path, Why, copy, store.errorString())
                .toStdString());
    // The log of the damaged file goes with it: SQLite would read a log left behind into
    // the new store. The shared-memory index is rebuilt from the log.
    for (const char *suffix : {"-wal", "-journal"}) {
        const QString side = m_path + QLatin1String(suffix);
        // A log that cannot be moved is deleted instead; only when both fail does this throw.
        if (QFileInfo::exists(side) && !QFile::rename(side, copy + QLatin1String(suffix)) &&
            !QFile::remove(side))
            throw ScanStoreError(
                QStringLiteral("The store of last scans \"%1\" was damaged and its log \"%2\" "
                               "cannot be moved aside")
                    .arg(m_path, side)
                    .toStdString());
    }
    // Its result is not checked: SQLite rebuilds this index when it opens the store.
    QFile::remove(m_path + QStringLiteral("-shm"));
    // Kept for the caller to show; the store then carries on as a new one.
    m_damagedNotice = QStringLiteral("The store of last scans \"%1\" was damaged (%2); it is kept as \"%3\", "
                                     "and the last scans start empty.")
                          .arg(m_path, Why, copy);
    open();
}

void ScanStore::createTables() {
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    QStringList statements{QStringLiteral("PRAGMA application_id = %1").arg(ApplicationId),
                           QStringLiteral("PRAGMA user_version = %1").arg(SchemaVersion)};
    for (const auto &table : Tables)
        statements << QString::fromLatin1(table[1]);
    // fail always throws, so no statement after a failed one runs.
    const auto fail = [&](const QSqlError &Error) {
        q.exec(QStringLiteral("ROLLBACK"));
        throw ScanStoreError(QStringLiteral("Cannot create the store of last scans \"%1\": %2")
                                 .arg(m_path, Cause(Error))
                                 .toStdString());
    };
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
        fail(q.lastError());
    for (const QString &statement : statements)
        if (!q.exec(statement))
            fail(q.lastError());
    if (!q.exec(QStringLiteral("COMMIT")))
        fail(q.lastError());
}

void ScanStore::save(const QString &SiteUrl, const SavedScan &Scan) {
    const QString site = siteKey(SiteUrl);
    const auto failure = [&](const QString &Cause) {
        return ScanStoreError(QStringLiteral("The last scan of %1 was not saved in \"%2\": %3")
                                  .arg(site, m_path, Cause)
                                  .toStdString());
    };
    // Only a reader whose file was absent or empty has no connection here.
    if (m_connection.isEmpty())
        throw failure(QStringLiteral("the store is not open for writing"));
    // The transaction is begun and ended by statements of its own, not through the
    // driver's transaction calls, whose errors lose SQLite's result code (the cause).
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    // IMMEDIATE takes the write lock at once, waiting up to the busy time-out, so no other writer
    // comes between the deletes and the inserts.
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
        throw failure(Cause(q.lastError()));
    // Any failure leaves the previous scan as it was.
    const auto fail = [&](const QSqlError &Error) {
        // The message is built first, and the rollback runs on a query of its own, so the failed
        // query and its error stay untouched.
        const ScanStoreError error = failure(Cause(Error));
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        throw error;
    };

    // Child rows go first, then the scans row, all found by the site key; with no earlier scan for
    // the site, they delete nothing.
    for (const char *table : {"links", "pages", "types"}) {
        q.prepare(QStringLiteral("DELETE FROM %1 WHERE scan IN (SELECT id FROM scans WHERE site = ?)")
                      .arg(QLatin1String(table)));
        q.addBindValue(site);
        if (!q.exec())
            fail(q.lastError());
    }
    q.prepare(QStringLiteral("DELETE FROM scans WHERE site = ?"));
    q.addBindValue(site);
    if (!q.exec())
        fail(q.lastError());
    q.prepare(QStringLiteral("INSERT INTO scans (site, scanned_at) VALUES (?, ?)"));
    q.addBindValue(site);
    // Stored as milliseconds since the epoch; load turns them back into a UTC time.
    q.addBindValue(Scan.ScannedAt.toMSecsSinceEpoch());
    if (!q.exec())
        fail(q.lastError());
    // The new id is written into the statements as a literal rather than bound, so each row's
    // placeholders hold only its own values.
    const QString scan = QString::number(q.lastInsertId().toLongLong());

    // Each page and each type once, numbered in the order met.
    QHash<QString, int> pages;
    QHash<QPair<QString, QString>, int> types;
    QSqlQuery page(db);
    page.prepare(QStringLiteral("INSERT INTO pages VALUES (%1, ?, ?)").arg(scan));
    QSqlQuery type(db);
    type.prepare(QStringLiteral("INSERT INTO types VALUES (%1, ?, ?, ?)").arg(scan));
    // Returns the page's number, inserting it the first time it is met: links found on A, B, A
    // give pages 0 and 1, and the third reuses 0.
    const auto pageOf = [&](const QString &Url) {
        const auto found = pages.constFind(Url);
        if (found != pages.constEnd())
            return *found;
        const int id = static_cast<int>(pages.size());
        pages.insert(Url, id);
        page.bindValue(0, id);
        page.bindValue(1, Text(Url));
        if (!page.exec())
            fail(page.lastError());
        return id;
    };
    // As pageOf, keyed by the pair, so two types with the same link type but different texts get
    // separate numbers.
    const auto typeOf = [&](const QString &LinkType, const QString &TypeText) {
        const QPair<QString, QString> key(LinkType, TypeText);
        const auto found = types.constFind(key);
        if (found != types.constEnd())
            return *found;
        const int id = static_cast<int>(types.size());
        types.insert(key, id);
        type.bindValue(0, id);
        type.bindValue(1, Text(LinkType));
        type.bindValue(2, Text(TypeText));
        if (!type.exec())
            fail(type.lastError());
        return id;
    };

    // Builds one INSERT of Rows groups, each holding the scan id and eight placeholders; with scan
    // 7, two rows give "(7, ?, …), (7, ?, …)".
    const auto insertOf = [&](qint64 Rows) {
        QString sql = QStringLiteral("INSERT INTO links VALUES ");
        for (qint64 i = 0; i < Rows; ++i)
            sql += QStringLiteral("%1(%2, ?, ?, ?, ?, ?, ?, ?, ?)")
                       .arg(i ? QStringLiteral(", ") : QString(), scan);
        return sql;
    };
    QSqlQuery insert(db);
    // Prepared once for full batches and again only for a shorter last one: 250 links go as 100,
    // 100 and 50.
    insert.prepare(insertOf(RowsPerInsert));
    // A null QVariant of type qlonglong binds SQL NULL in the size column, and load reads NULL
    // back as -1.
    const QVariant unknownSize(QMetaType::fromType<qlonglong>());
    const qint64 count = static_cast<qint64>(Scan.Links.size());
    for (qint64 first = 0; first < count; first += RowsPerInsert) {
        const qint64 rows = std::min<qint64>(RowsPerInsert, count - first);
        if (rows < RowsPerInsert)
            insert.prepare(insertOf(rows));
        // Placeholders are numbered across the whole batch, eight to a row: 0 to 799 for a full
        // batch.
        int value = 0;
        for (qint64 pos = first; pos < first + rows; ++pos) {
            const SavedLink &link = Scan.Links[static_cast<size_t>(pos)];
            const int state = StateCode(link.State);
            insert.bindValue(value++, pos);
            insert.bindValue(value++, Text(link.Url));
            // typeOf and pageOf may insert rows while this batch is being bound; they use queries
            // of their own, so the values bound here stay.
            insert.bindValue(value++, typeOf(link.LinkType, link.TypeText));
            insert.bindValue(value++, link.Size >= 0 ? QVariant(qlonglong(link.Size)) : unknownSize);
            insert.bindValue(value++, link.Checked ? 1 : 0);
            insert.bindValue(value++, state);
            // The reason is stored only for a failed link; every other state stores an empty text.
            insert.bindValue(value++, Text(state == 3 ? link.State.Reason : QString()));
            insert.bindValue(value++, pageOf(link.FromUrl));
        }
        if (!insert.exec())
            fail(insert.lastError());
    }
    insert.finish();
    if (!q.exec(QStringLiteral("COMMIT")))
        fail(q.lastError());
}

// Returns nullopt when there is no connection or no scan for the site. Throws on a failed read, or
// when a row names a page or type the scan does not have.
std::optional<SavedScan> ScanStore::load(const QString &SiteUrl) const {
    if (m_connection.isEmpty())
        return std::nullopt;
    const auto failure = [&](const QSqlError &Error) {
        return ScanStoreError(QStringLiteral("Cannot read the last scan of %1 from \"%2\": %3")
                                  .arg(siteKey(SiteUrl), m_path, Cause(Error))
                                  .toStdString());
    };
    // Rows that name a page or type the scan does not have: the store was changed by hand.
    const auto damaged = [&] {
        return ScanStoreError(
            QStringLiteral("Cannot read the last scan of %1 from \"%2\": a row names a page or "
                           "type the scan does not have")
                .arg(siteKey(SiteUrl), m_path)
                .toStdString());
    };
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT id, scanned_at FROM scans WHERE site = ?"));
    // The same key save used, so a URL given with or without its scheme finds the same scan.
    q.addBindValue(siteKey(SiteUrl));
    if (!q.exec())
        throw failure(q.lastError());
    if (!q.next())
        return std::nullopt;
    SavedScan saved;
    const qint64 scan = q.value(0).toLongLong();
    // The time comes back in UTC whatever zone it was saved in; the instant is the same.
    saved.ScannedAt = QDateTime::fromMSecsSinceEpoch(q.value(1).toLongLong(), Qt::UTC);
    q.finish();

    // The scan's pages and types, each text shared by the rows that name it.
    const auto texts = [&](const QString &Sql, int Columns) {
        // Builds a vector indexed by id, each entry holding the row's text columns; an id with no
        // row leaves an empty entry, which the link check below rejects by its column count.
        std::vector<QStringList> found;
        QSqlQuery read(db);
        read.setForwardOnly(true);
        read.prepare(Sql);
        read.addBindValue(scan);
        if (!read.exec())
            throw failure(read.lastError());
        while (read.next()) {
            const qint64 id = read.value(0).toLongLong();
            // An id above 10,000,000 is refused before the vector is resized to it, so a changed
            // id cannot make it grow without bound.
            if (id < 0 || id > 10'000'000)
                throw damaged();
            if (static_cast<size_t>(id) >= found.size())
                found.resize(static_cast<size_t>(id) + 1);
            for (int c = 1; c <= Columns; ++c)
                found[static_cast<size_t>(id)] << read.value(c).toString();
        }
        // A failed step ends next() just as the end of the rows does, so the error is checked
        // separately.
        if (read.lastError().isValid())
            throw failure(read.lastError());
        return found;
    };
    const std::vector<QStringList> pages =
        texts(QStringLiteral("SELECT id, url FROM pages WHERE scan = ?"), 1);
    const std::vector<QStringList> types =
        texts(QStringLiteral("SELECT id, link_type, type_text FROM types WHERE scan = ?"), 2);

    QSqlQuery rows(db);
    rows.setForwardOnly(true);
    rows.prepare(QStringLiteral("SELECT url, type, size, checked, state, reason, page "
                                "FROM links WHERE scan = ? ORDER BY pos"));
    rows.addBindValue(scan);
    if (!rows.exec())
        throw failure(rows.lastError());
    while (rows.next()) {
        SavedLink link;
        link.Url = rows.value(0).toString();
        const qint64 type = rows.value(1).toLongLong();
        const qint64 page = rows.value(6).toLongLong();
        // Each type must be a filled entry of two texts and each page an entry of one, so an id
        // that points into a gap is refused too.
        if (type < 0 || type >= qint64(types.size()) || types[size_t(type)].size() != 2 || page < 0 ||
            page >= qint64(pages.size()) || pages[size_t(page)].size() != 1)
            throw damaged();
        link.LinkType = types[size_t(type)][0];
        link.TypeText = types[size_t(type)][1];
        const QVariant size = rows.value(2);
        link.Size = size.isNull() ? -1 : size.toLongLong();
        link.Checked = rows.value(3).toInt() != 0;
        // The stored reason reaches the state only for code 3; StateOf drops it for every other
        // code.
        link.State = StateOf(rows.value(4).toInt(), rows.value(5).toString());
        link.FromUrl = pages[size_t(page)][0];
        saved.Links.push_back(std::move(link));
    }
    // A read that stopped short (a page that cannot be read) must not pass for the whole list.
    if (rows.lastError().isValid())
        throw failure(rows.lastError());
    return saved;
}
