#include "engine/httpscan.h"
#include "net/cookiejar.h"
#include "sites/scanconfig.h"
#include "sites/sitecrawloptions.h"
#include "sites/siteoptions.h"
#include "sites/siterecord.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString Settings = QStringLiteral("0\u00feN\u00feN\u00fejpg,\u00fe\u00fe\u00fe0\u00fe3\u00fe\u00fe");

SiteOptions signedIn() {
    SiteOptions o = NewSiteOptions();
    o.CookieLines << QStringLiteral(".example.com\tTRUE\t/\tFALSE\t0\tsid\tabc");
    o.CookieHeader = QStringLiteral("lang=en; theme=dark");
    o.DelayMs = 500;
    o.MaxPages = 20;
    o.MaxMinutes = 5;
    o.Sitemaps = true;
    o.RenderPages = true;
    o.RenderTabs = 3;
    return o;
}

class SiteOptionsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path() const { return dir.filePath(QStringLiteral("site-options.dat")); }
    QTemporaryDir dir;
};

// A site scans with its stored options: the pasted header's cookies bound to the site's
// host, and a site the store does not know (one from an older sites file) with all off,
// also right after a site that had them.
TEST_F(SiteOptionsTest, ConfigureScanGivesTheEngineTheSitesOptionsAndOffForOthers) {
    StoreSiteOptions(QStringLiteral("www.example.com/shop"), signedIn());
    THttpScan scan;
    ConfigureScan(scan, {QStringLiteral("www.example.com/shop"), QStringLiteral("/tmp"), Settings, {}}, {});
    const TCrawlOptions &on = scan.CrawlOptions();
    EXPECT_TRUE(on.ModernMarkup);
    EXPECT_EQ(on.DelayMs, 500);
    EXPECT_EQ(on.MaxPages, 20);
    EXPECT_EQ(on.MaxMinutes, 5);
    EXPECT_TRUE(on.Sitemaps);
    EXPECT_TRUE(on.RenderPages);
    EXPECT_EQ(on.RenderTabs, 3);
    ASSERT_TRUE(on.Cookies);
    EXPECT_EQ(on.Cookies->Lines,
              (std::vector<std::string>{".example.com\tTRUE\t/\tFALSE\t0\tsid\tabc",
                                        "www.example.com\tFALSE\t/\tFALSE\t0\tlang\ten",
                                        "www.example.com\tFALSE\t/\tFALSE\t0\ttheme\tdark"}));

    ConfigureScan(scan, {QStringLiteral("http://old.example.org/"), QStringLiteral("/tmp"), Settings, {}},
                  {});
    const TCrawlOptions &off = scan.CrawlOptions();
    EXPECT_FALSE(off.ModernMarkup);
    EXPECT_FALSE(off.Cookies);
    EXPECT_EQ(off.DelayMs, 0);
    EXPECT_EQ(off.MaxPages, 0);
    EXPECT_FALSE(off.Sitemaps);
    EXPECT_FALSE(off.RenderPages);
    EXPECT_EQ(off.RenderTabs, 2);
}

TEST_F(SiteOptionsTest, TheStoreIsSealedAndADamagedOneReadsAsOffAndIsWrittenAnew) {
    StoreSiteOptions(QStringLiteral("a.example"), signedIn(), {}, path());
    StoreSiteOptions(QStringLiteral("b.example"), NewSiteOptions(), {}, path());
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains("sid")) << "a cookie is in the clear";
    EXPECT_FALSE(bytes.contains("a.example"));
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    file.close();
    EXPECT_EQ(SiteOptionsFor(QStringLiteral("a.example"), path()), signedIn());
    EXPECT_EQ(LoadSiteOptions(path()).size(), 2u);

    // Renamed: the old URL's entry goes with it.
    StoreSiteOptions(QStringLiteral("c.example"), signedIn(), QStringLiteral("a.example"), path());
    EXPECT_EQ(SiteOptionsFor(QStringLiteral("a.example"), path()), SiteOptions());
    EXPECT_EQ(SiteOptionsFor(QStringLiteral("c.example"), path()), signedIn());

    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("LHSO1\ngarbage");
    file.close();
    EXPECT_THROW(LoadSiteOptions(path()), SiteOptionsError);
    EXPECT_EQ(SiteOptionsFor(QStringLiteral("c.example"), path()), SiteOptions());
    StoreSiteOptions(QStringLiteral("d.example"), NewSiteOptions(), {}, path());
    EXPECT_EQ(LoadSiteOptions(path()).size(), 1u);
}

// Numbers out of range in a store are kept in range; entries of another shape are skipped.
TEST_F(SiteOptionsTest, ParseKeepsNumbersInRangeAndSkipsOddEntries) {
    const SiteOptionsMap parsed = ParseSiteOptions(
        R"({"version":1,"sites":{"x":{"delayMs":-5,"maxPages":7,"modernMarkup":true},"y":3}})");
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed.at(QStringLiteral("x")).DelayMs, 0);
    EXPECT_EQ(parsed.at(QStringLiteral("x")).MaxPages, 7);
    EXPECT_TRUE(parsed.at(QStringLiteral("x")).ModernMarkup);
    EXPECT_TRUE(ParseSiteOptions("not json").empty());
}

// An entry written before page scripts could be run has them off, two pages at once; the
// number of pages at once stays within 1 to 6; and what this version writes, an earlier
// reader takes as before (it reads the keys it knows and no others).
TEST_F(SiteOptionsTest, PageScriptsAreOffInOlderEntriesAndTheirTabsInRange) {
    const SiteOptionsMap parsed = ParseSiteOptions(
        R"({"version":1,"sites":{"old":{"sitemaps":true},"many":{"renderPages":true,"renderTabs":40},)"
        R"("none":{"renderPages":true,"renderTabs":0},"odd":{"renderTabs":"three"}}})");
    EXPECT_FALSE(parsed.at(QStringLiteral("old")).RenderPages);
    EXPECT_EQ(parsed.at(QStringLiteral("old")).RenderTabs, 2);
    EXPECT_TRUE(parsed.at(QStringLiteral("many")).RenderPages);
    EXPECT_EQ(parsed.at(QStringLiteral("many")).RenderTabs, 6);
    EXPECT_EQ(parsed.at(QStringLiteral("none")).RenderTabs, 1);
    EXPECT_EQ(parsed.at(QStringLiteral("odd")).RenderTabs, 2);
    SiteOptionsMap written;
    written[QStringLiteral("s")] = signedIn();
    const QByteArray json = SerializeSiteOptions(written);
    EXPECT_TRUE(json.contains(R"("version":1)"));
    EXPECT_EQ(ParseSiteOptions(json).at(QStringLiteral("s")), signedIn());
}

} // namespace
