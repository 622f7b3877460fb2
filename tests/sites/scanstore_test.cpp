#include "sites/scanstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <functional>
#include <optional>

namespace {

QDateTime At(const char *Iso) {
    return QDateTime::fromString(QString::fromLatin1(Iso), Qt::ISODateWithMs);
}

// Rows of every kind the list holds: check marks, each download state, unknown, empty and
// large sizes, text beyond Latin-1.
SavedScan MixedScan() {
    SavedScan scan;
    scan.ScannedAt = At("2026-12-17T07:40:00.250Z");
    const QString from = QStringLiteral("http://h.example/index.html");
    scan.Links = {
        {"http://h.example/a.zip", "zip", "Zip archive", 1234, true, DownloadState::Done, from},
        {"http://h.example/b.pdf", "pdf", "PDF document", -1, false, {}, from},
        {"http://h.example/c.iso", "iso", "Disk image", 5'000'000'000LL, true, DownloadState::UpToDate, from},
        {"http://h.example/d.zip", "zip", "Zip archive", 0, true, ItemState::failed("404 Not Found"), from},
        {"http://h.example/e.zip", "zip", "Zip archive", 10, false, DownloadState::Stopped, from},
        {QStringLiteral("http://h.example/d\u00e9j\u00e0/\u6587\u4ef6.txt"),
         "txt",
         QString(),
         7,
         false,
         {},
         QStringLiteral("http://h.example/d\u00e9j\u00e0/")},
    };
    return scan;
}

QByteArray Bytes(const QString &Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Write(const QString &Path, const QByteArray &Data) {
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(Data), Data.size());
}

// An SQLite database made by someone else, through the statements given.
void MakeDatabase(const QString &Path, const QStringList &Statements) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("maker"));
        db.setDatabaseName(Path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        for (const QString &statement : Statements)
            ASSERT_TRUE(q.exec(statement)) << statement.toStdString();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("maker"));
}

class ScanStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path() const { return dir.filePath(QStringLiteral("last-scans.db")); }
    QTemporaryDir dir;
};

// Every field of every row comes back as saved, in the list's order, with the time of the
// scan; a state that lasts only while a run goes comes back as the run leaves it. A new
// scan of the site replaces the old one, other sites keep theirs, and a second
// connection (linkharbor-cli beside the window) reads the committed scan.
TEST_F(ScanStoreTest, SavedRowsComeBackWholeAndANewScanReplacesThem) {
    ScanStore store(path());
    EXPECT_TRUE(store.damagedNotice().isEmpty());
    EXPECT_FALSE(store.load(QStringLiteral("http://h.example/")));

    SavedScan scan = MixedScan();
    store.save(QStringLiteral("http://h.example/"), scan);
    SavedScan other;
    other.ScannedAt = At("2026-01-02T03:04:05Z");
    other.Links = {{"http://o.example/x.zip", "zip", "Zip archive", 1, true, {}, "http://o.example/"}};
    store.save(QStringLiteral("o.example"), other);

    std::optional<SavedScan> back = store.load(QStringLiteral("http://h.example/"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->ScannedAt, scan.ScannedAt);
    EXPECT_EQ(back->Links, scan.Links);

    // In the middle of a download run: queued never started, downloading left its part.
    SavedScan during;
    during.ScannedAt = At("2026-12-18T00:00:00Z");
    during.Links = {
        {"http://h.example/q.zip", "zip", "Zip archive", 5, true, DownloadState::Queued, ""},
        {"http://h.example/r.zip", "zip", "Zip archive", 6, true, ItemState::downloading(45), ""}};
    store.save(QStringLiteral("http://h.example/"), during);
    ScanStore reader(path(), ScanStore::Access::ReadOnly);
    back = reader.load(QStringLiteral("http://h.example/"));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->Links.size(), 2u);
    EXPECT_EQ(back->ScannedAt, during.ScannedAt);
    EXPECT_EQ(back->Links[0].State, ItemState());
    EXPECT_EQ(back->Links[1].State, ItemState(DownloadState::Stopped));

    back = reader.load(QStringLiteral("o.example"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Links, other.Links);

    // A scan that found nothing is a scan too: it replaces the rows.
    store.save(QStringLiteral("o.example"), SavedScan{At("2026-12-19T00:00:00Z"), {}});
    back = store.load(QStringLiteral("o.example"));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->Links.empty());
}

// A password written in a site's URL is not stored: the site is kept under its URL
// without user information, and found again by either form.
TEST_F(ScanStoreTest, UserInformationOfTheSiteUrlIsNotStored) {
    {
        ScanStore store(path());
        store.save(QStringLiteral("http://bob:s3cret-pw@h.example/"), MixedScan());
        store.save(QStringLiteral("carol:an0ther-pw@o.example/dir"), MixedScan());
        EXPECT_TRUE(store.load(QStringLiteral("http://h.example/")));
        EXPECT_TRUE(store.load(QStringLiteral("o.example/dir")));
    }
    EXPECT_EQ(ScanStore::siteKey(QStringLiteral("http://bob:pw@h.example/")),
              QStringLiteral("http://h.example/"));
    const QByteArray all = Bytes(path()) + Bytes(path() + "-wal");
    EXPECT_FALSE(all.contains("s3cret-pw"));
    EXPECT_FALSE(all.contains("an0ther-pw"));
}

// A missing store read by linkharbor-cli holds no scan and is not created.
TEST_F(ScanStoreTest, AMissingStoreReadOnlyIsEmptyAndStaysMissing) {
    ScanStore reader(path(), ScanStore::Access::ReadOnly);
    EXPECT_FALSE(reader.load(QStringLiteral("http://h.example/")));
    EXPECT_FALSE(QFileInfo::exists(path()));
}

struct DamagedCase {
    const char *name;
    std::function<void(const QString &)> make;
    const char *cause; // in the notice and in the read-only error
};

// A store made by this program, then spoilt in the middle of its pages.
void MakeCorrupt(const QString &Path) {
    {
        ScanStore store(Path);
        SavedScan scan = MixedScan();
        for (int i = 0; i < 2000; ++i)
            scan.Links.push_back({QStringLiteral("http://h.example/file%1.zip").arg(i),
                                  "zip",
                                  "Zip archive",
                                  i,
                                  false,
                                  {},
                                  "http://h.example/"});
        store.save(QStringLiteral("http://h.example/"), scan);
    }
    QByteArray data = Bytes(Path);
    ASSERT_GT(data.size(), 20 * 4096);
    for (qsizetype page = 2; page * 4096 < data.size(); page += 3)
        for (int i = 0; i < 64; ++i)
            data[page * 4096 + i] = char(0xA5);
    Write(Path, data);
}

const DamagedCase DamagedCases[] = {
    {"not a database",
     [](const QString &p) { Write(p, QByteArray("this is a text file, not a database\n").repeated(200)); },
     "not an SQLite database"},
    {"spoilt pages", MakeCorrupt, "integrity check failed"},
    {"another program's database",
     [](const QString &p) { MakeDatabase(p, {"CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT)"}); },
     "not a store of last scans"},
    {"a later version of the tables",
     [](const QString &p) {
         MakeDatabase(p, {"PRAGMA application_id = 1279806547", "PRAGMA user_version = 7",
                          "CREATE TABLE scans (id INTEGER PRIMARY KEY)"});
     },
     "version 7"},
    {"tables not of this store",
     [](const QString &p) {
         MakeDatabase(p, {"PRAGMA application_id = 1279806547", "PRAGMA user_version = 1",
                          "CREATE TABLE scans (id INTEGER PRIMARY KEY)"});
     },
     "tables are not those"},
};

// Each kind of damage: the window's store moves the file aside (keeping its bytes, and
// taking the next free name when a damaged copy exists already) and starts empty and
// usable, saying what was wrong; a read-only store fails naming the file and the cause,
// and changes nothing.
TEST_F(ScanStoreTest, ADamagedStoreIsKeptAsideAndAnEmptyOneTakesItsPlace) {
    for (const DamagedCase &c : DamagedCases) {
        SCOPED_TRACE(c.name);
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        c.make(path());
        ASSERT_FALSE(HasFatalFailure());
        const QByteArray damaged = Bytes(path());

        try {
            ScanStore reader(path(), ScanStore::Access::ReadOnly);
            ADD_FAILURE() << "a damaged store opened read-only";
        } catch (const ScanStoreError &e) {
            EXPECT_NE(QString::fromUtf8(e.what()).indexOf(path()), -1) << e.what();
            EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QLatin1String(c.cause)), -1) << e.what();
        }
        EXPECT_EQ(Bytes(path()), damaged);
        EXPECT_FALSE(QFileInfo::exists(path() + ".damaged"));

        Write(path() + ".damaged", "an older damaged copy");
        {
            ScanStore store(path());
            const QString notice = store.damagedNotice();
            EXPECT_NE(notice.indexOf(QLatin1String(c.cause)), -1) << notice.toStdString();
            EXPECT_NE(notice.indexOf(path() + ".damaged-2"), -1) << notice.toStdString();
            EXPECT_EQ(Bytes(path() + ".damaged-2"), damaged);
            EXPECT_EQ(Bytes(path() + ".damaged"), QByteArray("an older damaged copy"));
            EXPECT_FALSE(store.load(QStringLiteral("http://h.example/")));
            store.save(QStringLiteral("http://h.example/"), MixedScan());
            EXPECT_EQ(store.load(QStringLiteral("http://h.example/"))->Links, MixedScan().Links);
        }
        ScanStore again(path());
        EXPECT_TRUE(again.damagedNotice().isEmpty());
        EXPECT_EQ(again.load(QStringLiteral("http://h.example/"))->Links.size(), MixedScan().Links.size());
    }
}

// A folder of limited room: a small tmpfs when the test may mount one (root), else the
// process's file size limit with SIGXFSZ ignored, so that writing fails as on a full
// disk. Room() says which; empty when neither can be had.
class LimitedRoom {
public:
    explicit LimitedRoom(const QString &Folder) : m_folder(Folder) {
        if (geteuid() == 0 &&
            mount("tmpfs", Folder.toLocal8Bit().constData(), "tmpfs", 0, "size=16m,mode=0700") == 0) {
            m_mounted = true;
            m_kind = QStringLiteral("tmpfs");
            return;
        }
        if (getrlimit(RLIMIT_FSIZE, &m_old) == 0) {
            m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            m_kind = QStringLiteral("rlimit");
        }
    }
    ~LimitedRoom() {
        if (m_mounted)
            umount2(m_folder.toLocal8Bit().constData(), MNT_DETACH);
        if (m_kind == QLatin1String("rlimit")) {
            setrlimit(RLIMIT_FSIZE, &m_old);
            std::signal(SIGXFSZ, m_oldHandler);
        }
    }
    LimitedRoom(const LimitedRoom &) = delete;
    LimitedRoom &operator=(const LimitedRoom &) = delete;

    const QString &kind() const { return m_kind; }
    // Leaves no room: the tmpfs is filled up; or no file may grow past Bytes.
    void fill(rlim_t Bytes) {
        if (m_mounted) {
            QFile filler(m_folder + QStringLiteral("/filler"));
            ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
            return;
        }
        rlimit limit = m_old;
        limit.rlim_cur = Bytes;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    // Gives the room back.
    void release() {
        if (m_mounted)
            QFile::remove(m_folder + QStringLiteral("/filler"));
        else
            setrlimit(RLIMIT_FSIZE, &m_old);
    }

private:
    QString m_folder;
    QString m_kind;
    bool m_mounted = false;
    rlimit m_old{};
    void (*m_oldHandler)(int) = SIG_DFL;
};

// A save that runs out of room fails with the cause named and rolls back: the site's
// previous scan is still there, whole, and the store takes saves again once there is room.
TEST_F(ScanStoreTest, AFullDiskFailsTheSaveAndKeepsThePreviousScan) {
    const QString folder = dir.filePath(QStringLiteral("room"));
    ASSERT_TRUE(QDir().mkpath(folder));
    LimitedRoom room(folder);
    if (room.kind().isEmpty())
        GTEST_SKIP() << "neither a tmpfs nor a file size limit can be had here";
    const QString store = folder + QStringLiteral("/last-scans.db");

    SavedScan big;
    big.ScannedAt = At("2026-12-18T10:00:00Z");
    for (int i = 0; i < 20000; ++i)
        big.Links.push_back(
            {QStringLiteral("http://h.example/folder-%1/a-rather-long-file-name-%1.zip").arg(i),
             "zip",
             "Zip archive",
             i,
             i % 2 == 0,
             {},
             "http://h.example/index.html"});
    {
        ScanStore scans(store);
        scans.save(QStringLiteral("http://h.example/"), MixedScan());
        room.fill(QFileInfo(store).size() + QFileInfo(store + "-wal").size() + 8192);
        ASSERT_FALSE(HasFatalFailure());
        try {
            scans.save(QStringLiteral("http://h.example/"), big);
            ADD_FAILURE() << "a save into a full " << room.kind().toStdString() << " succeeded";
        } catch (const ScanStoreError &e) {
            const QString message = QString::fromUtf8(e.what());
            EXPECT_NE(message.indexOf(QLatin1String("not saved")), -1) << e.what();
            EXPECT_NE(message.indexOf(store), -1) << e.what();
            if (room.kind() == QLatin1String("tmpfs")) {
                EXPECT_NE(message.indexOf(QLatin1String("the disk is full")), -1) << e.what();
            }
        }
        const std::optional<SavedScan> kept = scans.load(QStringLiteral("http://h.example/"));
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->Links, MixedScan().Links);
        EXPECT_EQ(kept->ScannedAt, MixedScan().ScannedAt);
    }
    room.release();
    ScanStore scans(store);
    scans.save(QStringLiteral("http://h.example/"), big);
    EXPECT_EQ(scans.load(QStringLiteral("http://h.example/"))->Links.size(), big.Links.size());
}

} // namespace
