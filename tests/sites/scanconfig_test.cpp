#include "engine/crawl/scanstate.h"
#include "engine/httpscan.h"
#include "sites/scanconfig.h"
#include "sites/siterecord.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Scripts are not among them: they are files of their own type.
const std::set<std::string> PageTypes = {"htm",  "html", "shtm", "shtml", "phtm", "phtml", "asp",
                                         "aspx", "cfm",  "jsp",  "php",   "php3", "php4",  "cgi"};

std::set<std::string> Entries(const TQuickSortStringList &List) {
    std::set<std::string> out;
    for (int i = 0; i < List.Count(); ++i)
        out.insert(List.Strings(i));
    return out;
}

QString Settings(const QStringList &Fields) {
    return Fields.join(SiteFieldSeparator);
}

SiteRow Site(const QString &Url, const QStringList &Fields) {
    return {Url, QStringLiteral("/tmp"), Settings(Fields), {}};
}

UserOptions Options(int TimeOut, int MaxQueueSize = 1000000) {
    UserOptions options;
    options.TimeOut = TimeOut;
    options.MaxQueueSize = MaxQueueSize;
    return options;
}

} // namespace

TEST(ScanConfig, MapsEveryFieldOfTheSite) {
    THttpScan scan;
    scan.setFileOfResults("results.txt");
    const SiteRow site =
        Site("example.com", {"1", "Y", "N", "jpg,ram,rm,ra,", "cats\r\ndogs", "ads, banner\r\nx", "1", "7",
                             "me,myself", StorePassword("pa,ss")});
    const std::string start = ConfigureScan(scan, site, Options(45, 2000)).StartingUrl;

    EXPECT_EQ(start, "http://example.com");
    EXPECT_EQ(scan.FileOfResults(), "");
    EXPECT_EQ(scan.TimeOut(), 45);
    EXPECT_EQ(scan.MaxQueueSize(), 2000);
    EXPECT_TRUE(scan.TypeFilterEnabled());
    std::set<std::string> types = PageTypes;
    types.insert({"jpg", "ram", "rm", "ra"});
    EXPECT_EQ(Entries(scan.Impl().TypeFilter), types);
    EXPECT_TRUE(scan.KeywordsLimiterEnabled());
    EXPECT_EQ(Entries(scan.Impl().KeywordsLimiter), (std::set<std::string>{"cats", "dogs"}));
    // The switch is off, but the words still replace the engine's own list; the comma
    // typed between two words on one line makes them two words.
    EXPECT_FALSE(scan.KeywordsFilterEnabled());
    EXPECT_EQ(Entries(scan.Impl().KeywordsFilter), (std::set<std::string>{"ads", " banner", "x"}));
    EXPECT_EQ(scan.LinkScan(), scanInitialSite);
    EXPECT_EQ(scan.DepthSearchLevel(), 7);
    // Commas of the user name and of the password reach the engine unchanged.
    EXPECT_EQ(scan.UserName(), "me,myself");
    EXPECT_EQ(scan.Password(), "pa,ss");
}

TEST(ScanConfig, AllFilesAndEmptyListsReplaceTheBuiltInLists) {
    THttpScan scan;
    scan.SetKeywordsFilter("builtin\r\nwords");
    scan.SetKeywordsLimiter("more");
    scan.setUserName("old");
    scan.setPassword("old");
    ConfigureScan(scan, Site("http://h.example/", {"0", "N", "N", "", "", "", "0", "3", "", ""}),
                  Options(30));
    EXPECT_FALSE(scan.TypeFilterEnabled());
    EXPECT_EQ(Entries(scan.Impl().TypeFilter), PageTypes);
    EXPECT_TRUE(Entries(scan.Impl().KeywordsFilter).empty());
    EXPECT_TRUE(Entries(scan.Impl().KeywordsLimiter).empty());
    EXPECT_EQ(scan.LinkScan(), scanAllLinks);
    EXPECT_EQ(scan.UserName(), "");
    EXPECT_EQ(scan.Password(), "");
}

// The site editor's "Web page parts" box writes all its extensions into the type list;
// only then are such links reported with "All files" (with "Only selected types" the type
// filter decides, and holds them).
TEST(ScanConfig, WebPagePartsFollowTheTypeList) {
    const QString parts = QStringLiteral("js,mjs,css,json,map,woff,woff2,ttf,otf,eot,wasm,ico,");
    const struct {
        QString include, types;
        bool webPageParts;
    } cases[] = {
        {"0", "", false},
        {"0", "jpg,zip,", false},
        {"0", "jpg," + parts, true},
        {"1", parts, true},
        {"0", "js,css,", false}, // some of them are not the box
        {"0", "xjs,mjs,css,json,map,woff,woff2,ttf,otf,eot,wasm,ico,", false},
    };
    for (const auto &c : cases) {
        THttpScan scan;
        ConfigureScan(scan, Site("h.example", {c.include, "N", "N", c.types, "", "", "0", "3", "", ""}),
                      UserOptions{});
        EXPECT_EQ(scan.CrawlOptions().WebPageParts, c.webPageParts) << c.types.toStdString();
        if (c.include == "1") {
            EXPECT_EQ(Entries(scan.Impl().TypeFilter).count("woff2"), 1u);
        }
    }
}

TEST(ScanConfig, SwitchesCompareExactly) {
    // "y" and " 1" are not "Y" and "1".
    THttpScan scan;
    ConfigureScan(scan, Site("h.example", {" 1", "y", "yes", "", "", "", "0", "3", "", ""}),
                  UserOptions{});
    EXPECT_FALSE(scan.TypeFilterEnabled());
    EXPECT_FALSE(scan.KeywordsLimiterEnabled());
    EXPECT_FALSE(scan.KeywordsFilterEnabled());
}

TEST(ScanConfig, TimeOutBelowOneKeepsThePreviousTimeOut) {
    THttpScan scan;
    scan.setTimeOut(12);
    ConfigureScan(scan, Site("h.example", {"0", "N", "N", "", "", "", "0", "3", "", ""}), Options(0));
    EXPECT_EQ(scan.TimeOut(), 12);
}

TEST(ScanConfig, ScrambledPasswordOfOlderFilesKeepsItsCommas) {
    QString scrambled = QStringLiteral("a,b,c");
    Scramble(scrambled);
    THttpScan scan;
    ConfigureScan(scan, Site("h.example", {"0", "N", "N", "", "", "", "0", "3", "u", scrambled}),
                  UserOptions{});
    EXPECT_EQ(scan.Password(), "a,b,c");
}

TEST(ScanConfig, StartingUrl) {
    const struct {
        const char *stored;
        const char *start;
    } cases[] = {
        {"example.com/dir/", "http://example.com/dir/"},
        {"http://example.com", "http://example.com"},
        {"https://example.com", "https://example.com"},
        {"HTTP://example.com", "http://HTTP://example.com"}, // the test is case-sensitive
        {"httpbin.example", "httpbin.example"},              // only the first four characters count
        {"", "http://"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ScanStartingUrl(QString::fromUtf8(c.stored)), QString::fromUtf8(c.start)) << c.stored;
}

TEST(ScanConfig, DamagedNumberNamesFieldAndSiteAndChangesNothing) {
    const struct {
        int field;
        const char *value;
        const char *name;
    } cases[] = {
        {1, "x", "file types to include (field 1)"},
        {7, "", "links to retrieve (field 7)"},
        {8, "3.5", "search depth (field 8)"},
        {8, "1,2", "search depth (field 8)"}, // the comma becomes a line break first
    };
    for (const auto &c : cases) {
        QStringList fields{"1", "Y", "Y", "jpg,", "a", "b", "1", "9", "u", ""};
        fields[c.field - 1] = QString::fromUtf8(c.value);
        THttpScan scan;
        scan.setDepthSearchLevel(4);
        scan.setTimeOut(20);
        scan.setFileOfResults("/tmp/keep.txt");
        try {
            ConfigureScan(scan, Site("broken.example", fields), Options(50));
            ADD_FAILURE() << "no error for field " << c.field;
        } catch (const SiteSettingsError &e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.name), std::string::npos) << message;
            EXPECT_NE(message.find("broken.example"), std::string::npos) << message;
        }
        EXPECT_EQ(scan.DepthSearchLevel(), 4);
        EXPECT_EQ(scan.TimeOut(), 20);
        EXPECT_EQ(scan.FileOfResults(), "/tmp/keep.txt");
        EXPECT_FALSE(scan.TypeFilterEnabled());
    }
}

TEST(ScanConfig, OutOfRangeNumbersAreLeftToTheEngine) {
    THttpScan scan;
    scan.setDepthSearchLevel(5);
    ConfigureScan(scan, Site("h.example", {"0", "N", "N", "", "", "", "9", "0", "", ""}), UserOptions{});
    EXPECT_EQ(scan.DepthSearchLevel(), 5);
    EXPECT_EQ(scan.LinkScan(), scanAllLinks);
}

// One profile from the options and the site: the engine gets the agent, proxy, time-out
// and credentials the scan's other requests (size look-ups) are given, and the
// credentials belong to the site's own origin only.
TEST(ScanConfig, TheEngineAndTheScansOtherRequestsShareOneProfile) {
    UserOptions options;
    options.Agent = AgentChoice::Linkharbor;
    options.Proxy = {PROXY_USEPROXY, "10.1.2.3", 3128, "pu", "pp"};
    options.TimeOut = 17;
    THttpScan scan;
    const ScanSetup setup = ConfigureScan(
        scan, Site("me:pw@files.example:8080/pub/", {"0", "N", "N", "", "", "", "0", "3", "user", StorePassword("pass")}),
        options);

    const FetchProfile &profile = setup.Profile;
    EXPECT_EQ(profile.Agent, LinkharborAgent());
    EXPECT_EQ(QString::fromStdString(scan.Agent()), profile.Agent);
    EXPECT_EQ(scan.ProxyType(), PROXY_USEPROXY);
    EXPECT_EQ(QString::fromStdString(scan.ProxyAddress()), profile.Proxy.Address);
    EXPECT_EQ(scan.ProxyPort(), 3128);
    EXPECT_EQ(scan.ProxyUser(), "pu");
    EXPECT_EQ(scan.ProxyPassword(), "pp");
    EXPECT_EQ(scan.TimeOut(), 17);
    EXPECT_EQ(profile.TimeOut, 17);
    EXPECT_EQ(profile.Credentials.UserName, "user");
    EXPECT_EQ(profile.Credentials.Password, "pass");
    EXPECT_EQ(scan.UserName(), "user");
    EXPECT_EQ(scan.Password(), "pass");
    // The origin names no login of its own.
    EXPECT_EQ(profile.Credentials.Origin, "http://files.example:8080/pub/");
}
