#include "download/downloadrun.h"
#include "net/fetchservice.h"
#include "sites/sitecredentials.h"
#include "sites/siterecord.h"
#include "sites/sitesmodel.h"
#include "support/localserver.h"
#include "support/rununtil.h"

#include <QFile>
#include <QPersistentModelIndex>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

namespace {

QString Join(const QStringList &Fields) {
    return Fields.join(SiteFieldSeparator);
}

QString qs(const std::string &Text) {
    return QString::fromStdString(Text);
}

SiteRow Site(const QString &Url, const QString &Folder,
             const QString &Settings = Join({"0", "N", "N", "jpg,", "", "", "0", "3", "", ""})) {
    return {Url, Folder, Settings, {}};
}

QStringList Urls(const SitesModel &Model) {
    QStringList urls;
    for (int row = 0; row < Model.rowCount(); ++row)
        urls << Model.index(row, SitesModel::UrlColumn).data().toString();
    return urls;
}

QByteArray FileBytes(const QString &Path) {
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Counts the model's change signals, to show that views hear of every change.
struct Signals {
    int inserted = 0, removed = 0, moved = 0, changed = 0, reset = 0, layout = 0;
    explicit Signals(SitesModel &Model) {
        QObject::connect(&Model, &QAbstractItemModel::rowsInserted, [this] { ++inserted; });
        QObject::connect(&Model, &QAbstractItemModel::rowsRemoved, [this] { ++removed; });
        QObject::connect(&Model, &QAbstractItemModel::rowsMoved, [this] { ++moved; });
        QObject::connect(&Model, &QAbstractItemModel::dataChanged, [this] { ++changed; });
        QObject::connect(&Model, &QAbstractItemModel::modelReset, [this] { ++reset; });
        QObject::connect(&Model, &QAbstractItemModel::layoutChanged, [this] { ++layout; });
    }
};

} // namespace

// The columns the Sites tab shows, and the typed fields of each row read from its stored
// settings text; a damaged number is named, the other fields still read.
TEST(SitesModel, ColumnsAndTypedFields) {
    SitesModel model;
    const QString password = StorePassword("pä:ss");
    model.setRows(
        {Site("http://a.example/", "/tmp/a",
              Join({"1", "Y", "N", "jpg,ram,rm,ra,", "cats\r\ndogs", "", "1", "7", "ann", password})),
         Site("b.example", "/tmp/b ü", Join({"0", "N", "N", "", "", "", "x", "3"}))});
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "URL");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Output Folder");
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "Settings");
    EXPECT_EQ(model.index(1, SitesModel::OutputFolderColumn).data().toString(), "/tmp/b ü");
    EXPECT_EQ(model.index(0, SitesModel::SettingsColumn).data().toString(), model.site(0).Settings);
    // Rows are picked, never edited in place.
    EXPECT_EQ(model.flags(model.index(0, 0)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    EXPECT_FALSE(model.index(2, 0).isValid());

    const SettingsRead first = model.settings(0);
    EXPECT_TRUE(first.ok());
    EXPECT_TRUE(first.Settings.OnlySelectedTypes);
    EXPECT_TRUE(first.Settings.UseIncludeKeywords);
    EXPECT_EQ(first.Settings.Types, (QStringList{"jpg", "ram", "rm", "ra"}));
    EXPECT_EQ(first.Settings.IncludeKeywords, "cats\r\ndogs");
    EXPECT_TRUE(first.Settings.InitialSiteOnly);
    EXPECT_EQ(first.Settings.Depth, 7);
    EXPECT_EQ(first.Settings.UserName, "ann");
    EXPECT_EQ(first.Settings.Password, "pä:ss");

    const SettingsRead second = model.settings(1);
    EXPECT_EQ(second.DamagedFields, QList<int>{7});
    EXPECT_EQ(second.Settings.Depth, 3);
    EXPECT_TRUE(second.Settings.UserName.isEmpty()); // fields 9 and 10 are missing
    EXPECT_THROW(model.site(2), std::out_of_range);
}

// Adding, replacing, removing and moving rows, each told to the views; a site's row is
// found by its URL as stored.
TEST(SitesModel, RowsChangeThroughTheModel) {
    SitesModel model;
    Signals heard(model);
    EXPECT_EQ(model.addSite(Site("one.example", "/1")), 0);
    EXPECT_EQ(model.addSite(Site("two.example", "/2")), 1);
    EXPECT_EQ(model.addSite(Site(" one.example ", "/3")), 2);
    EXPECT_EQ(heard.inserted, 3);
    EXPECT_EQ(model.findUrl("one.example"), 0);
    EXPECT_EQ(model.findUrl(" one.example "), 2); // as typed: the spaces count
    EXPECT_EQ(model.findUrl("three.example"), -1);

    model.replaceSite(1, Site("two.example/new", "/2b"));
    EXPECT_EQ(heard.changed, 1);
    EXPECT_EQ(model.site(1).OutputFolder, "/2b");
    EXPECT_EQ(model.findUrl("two.example"), -1);
    EXPECT_THROW(model.replaceSite(3, Site("x.example", "/x")), std::out_of_range);
    EXPECT_EQ(model.rowCount(), 3);

    EXPECT_TRUE(model.moveRow({}, 2, {}, 0));
    EXPECT_EQ(Urls(model), (QStringList{" one.example ", "one.example", "two.example/new"}));
    EXPECT_TRUE(model.moveRow({}, 0, {}, 3)); // to the end
    EXPECT_EQ(Urls(model), (QStringList{"one.example", "two.example/new", " one.example "}));
    EXPECT_FALSE(model.moveRow({}, 0, {}, 1)); // onto itself
    EXPECT_FALSE(model.moveRow({}, 0, {}, 4));
    EXPECT_EQ(heard.moved, 2);

    EXPECT_TRUE(model.removeRow(1));
    EXPECT_FALSE(model.removeRows(1, 2));
    EXPECT_FALSE(model.removeRow(-1));
    EXPECT_EQ(Urls(model), (QStringList{"one.example", " one.example "}));
    EXPECT_EQ(heard.removed, 1);
    model.setRows({});
    EXPECT_EQ(heard.reset, 1);
    EXPECT_EQ(model.rowCount(), 0);
}

// A header click's order: by the column's text, case-sensitive, rows of equal text in
// their order; the current row of a view stays on its site.
TEST(SitesModel, SortKeepsEqualRowsAndFollowsPersistentIndexes) {
    SitesModel model;
    model.setRows({Site("b.example", "/same"), Site("B.example", "/x"), Site("a.example", "/same"),
                   Site("c.example", "/same")});
    const QPersistentModelIndex held(model.index(1, 0));
    model.sort(SitesModel::UrlColumn, Qt::AscendingOrder);
    EXPECT_EQ(Urls(model), (QStringList{"B.example", "a.example", "b.example", "c.example"}));
    EXPECT_EQ(held.row(), 0);
    EXPECT_EQ(held.data().toString(), "B.example");
    model.sort(SitesModel::OutputFolderColumn, Qt::DescendingOrder);
    EXPECT_EQ(Urls(model), (QStringList{"B.example", "a.example", "b.example", "c.example"}));
    model.sort(SitesModel::OutputFolderColumn, Qt::AscendingOrder);
    EXPECT_EQ(Urls(model), (QStringList{"a.example", "b.example", "c.example", "B.example"}));
    EXPECT_EQ(held.row(), 3);
}

// Through the sites file: the same rows give the same bytes as the file's writer, and
// they come back unchanged, attribute blocks included; a damaged file gives the rows
// before the fault and the error; a file that cannot be written leaves the model as it is.
TEST(SitesModel, RoundTripThroughTheSitesFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("sites.dat");
    const std::vector<SiteRow> rows{
        Site("http://one.example/", "/tmp/one"),
        Site("two.example", "/tmp/drei ü",
             Join({"1", "Y", "Y", "zip,", "a\r\nb", "c", "1", "50", "bob", StorePassword("pw")})),
        Site("https://three.example/a b", "", "")};
    SaveSites(path, rows);
    const QByteArray written = FileBytes(path);

    SitesModel model;
    const SitesLoadResult loaded = model.load(path);
    ASSERT_TRUE(loaded.ok()) << loaded.Error.toStdString();
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.settings(1).Settings.Password, "pw");
    EXPECT_FALSE(model.site(0).Block.isEmpty()); // the block as read

    const QString again = dir.filePath("again.dat");
    model.save(again);
    EXPECT_EQ(FileBytes(again), written);
    EXPECT_EQ(FileBytes(again), SerializeSites(rows));

    // The last row cut short: the two before it load, and the error says what happened.
    QFile cut(path);
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(written.left(written.size() - 20));
    cut.close();
    const SitesLoadResult damaged = model.load(path);
    EXPECT_FALSE(damaged.ok());
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.site(1).Url, "two.example");

    const SitesLoadResult missing = model.load(dir.filePath("none.dat"));
    EXPECT_FALSE(missing.ok());
    EXPECT_TRUE(missing.Error.contains("none.dat")) << missing.Error.toStdString();

    model.setRows(rows);
    // A file stands where the folder would be.
    EXPECT_THROW(model.save(path + "/sites.dat"), SiteStoreError);
    EXPECT_EQ(model.rowCount(), 3);
}

// A site's credentials: its login goes with its downloads to its own scheme, host and
// port only, its pasted cookies to its own host only; a site without a login has none.
TEST(SitesModel, CredentialsGoOnlyToTheSitesOwnOrigin) {
    struct Seen {
        std::mutex lock;
        std::vector<std::string> lines;
        void add(const httplib::Request &Req) {
            std::lock_guard guard(lock);
            lines.push_back(Req.path + " " + (Req.has_header("Authorization") ? "auth" : "-") + " " +
                            (Req.has_header("Cookie") ? Req.get_header_value("Cookie") : "-"));
        }
    } siteSeen, portSeen, hostSeen;
    LocalServer site, otherPort, otherHost("127.0.0.2");
    const auto serve = [](LocalServer &Server, Seen &Log) {
        Server.server().Get(R"(/.*)", [&Log](const httplib::Request &Req, httplib::Response &Res) {
            Log.add(Req);
            Res.set_content("x", "application/zip");
        });
        Server.start();
    };
    serve(site, siteSeen);
    serve(otherPort, portSeen);
    serve(otherHost, hostSeen);

    // Stored without a scheme, as the editor keeps what was typed.
    const QString url = QStringLiteral("127.0.0.1:%1/files/").arg(site.port());
    SiteOptions options;
    options.CookieHeader = "sid=s1";
    SiteSettings settings;
    settings.UserName = "user";
    settings.Password = "secret";
    const SiteRow row{url, {}, BuildSettingsText(settings), {}};
    const FetchCredentials credentials = SiteCredentials(row, options);
    EXPECT_EQ(credentials.UserName, "user");
    EXPECT_EQ(credentials.Password, "secret");
    ASSERT_NE(credentials.Cookies, nullptr);

    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    TFetchService service;
    TDownloadRun run(service);
    run.RunLinks({qs(site.url("/files/a.zip")), qs(otherPort.url("/b.zip")), qs(otherHost.url("/c.zip"))},
                 out.path(), credentials);
    ASSERT_TRUE(RunUntil([&] { return !run.Running(); }));
    EXPECT_EQ(siteSeen.lines, std::vector<std::string>{"/files/a.zip auth sid=s1"});
    EXPECT_EQ(portSeen.lines, std::vector<std::string>{"/b.zip - sid=s1"}); // cookies go by host, not port
    EXPECT_EQ(hostSeen.lines, std::vector<std::string>{"/c.zip - -"});

    // No user name: no login, whatever the password field holds; no options: no cookies.
    SiteSettings anonymous;
    anonymous.Password = "left over";
    const FetchCredentials none = SiteCredentials({url, {}, BuildSettingsText(anonymous), {}}, SiteOptions());
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.Cookies, nullptr);
}
