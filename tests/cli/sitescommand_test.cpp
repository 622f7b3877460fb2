/*
 * Tests the sites command in process. Each test writes a sites file with SaveSites, or cuts one
 * from SerializeSites output, then runs RunSitesCommand while gtest captures stdout and stderr,
 * and compares the captured text with exact JSON lines. Each printed line holds the raw stored
 * fields and the choices parsed from them. A password shows only as "(set)" and cookies only as
 * true or false. Other tests cover empty, damaged and missing files and bad arguments, and
 * JsonString and JsonObjectWriter are checked directly for escaping, byte repair and key order.
 */
#include "cli/commands.h"
#include "cli/jsonwriter.h"
#include "sites/siteoptions.h"
#include "sites/siterecord.h"
#include "sites/sitestore.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

struct CliRun {
    int status;
    std::string out;
    std::string err;
};

// Both streams are captured around one in-process call, so the text returned belongs to that call
// alone. The tests read the status as 0 for success, 1 for a file problem and 2 for a usage error.
CliRun Sites(const QStringList &args) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = RunSitesCommand(args);
    return {status, ::testing::internal::GetCapturedStdout(), ::testing::internal::GetCapturedStderr()};
}

// Sep joins stored settings fields. The third fixture row uses it to build a record that stops
// after its first two fields.
const QString Sep(SiteFieldSeparator);

// The first row sets selected types, a user and a password, and its URL and folder carry a quote,
// a backslash and a non-ASCII letter to test escaping. The second row has multi-line include
// keywords. The third row is a hand-made settings text of only "1" and "Y", so the fields it lacks
// show how a cut-short record prints.
std::vector<SiteRow> Fixture() {
    SiteSettings first;
    first.OnlySelectedTypes = true;
    // "ram,rm,ra" is one entry here, but the printed types split it into four entries with jpg,
    // and the stored field becomes "jpg,ram,rm,ra," with a trailing comma.
    first.Types = {"jpg", "ram,rm,ra"};
    first.UserName = "ann";
    first.Password = "hunter2";
    SiteSettings second;
    // The newline is stored as "a\r\nb" in the fields array and read back as the two include
    // keywords "a" and "b".
    second.IncludeKeywords = "a\nb";
    second.UseIncludeKeywords = true;
    return {SiteRow{"www.example.com/\"q\"", "/out/þ\\dir", BuildSettingsText(first), {}},
            SiteRow{"http://b.example", "/b", BuildSettingsText(second), {}},
            SiteRow{"short.example", "", "1" + Sep + "Y", {}}};
}

// Each line is one row. "fields" is the stored settings split at Sep, with the password field
// shown as "(set)" or left empty. In the third row, "fileTypes":"selected" follows from its first
// field "1" and includeEnabled true from its second field "Y". The eight fields it lacks print as
// empty strings.
const std::string ExpectedLines =
    R"j({"url":"www.example.com/\"q\"","outputFolder":"/out/þ\\dir","fields":["1","N","N","jpg,ram,rm,ra,","","","0","3","ann","(set)"],)j"
    R"j("fileTypes":"selected","types":["jpg","ram","rm","ra"],"includeEnabled":false,"includeKeywords":[],)j"
    R"j("excludeEnabled":false,"excludeKeywords":[],"follow":"all","depth":3,"user":"ann","password":"(set)")j"
    R"j(,"cookies":false,"modernMarkup":false,"delayMs":0,"maxPages":0,"maxMinutes":0,"sitemaps":false})j"
    "\n"
    R"j({"url":"http://b.example","outputFolder":"/b","fields":["0","Y","N","","a\r\nb","","0","3","",""],)j"
    R"j("fileTypes":"all","types":[],"includeEnabled":true,"includeKeywords":["a","b"],)j"
    R"j("excludeEnabled":false,"excludeKeywords":[],"follow":"all","depth":3,"user":"","password":"")j"
    R"j(,"cookies":false,"modernMarkup":false,"delayMs":0,"maxPages":0,"maxMinutes":0,"sitemaps":false})j"
    "\n"
    // A record cut short: the missing choices and the depth read as null, never as a guess.
    R"j({"url":"short.example","outputFolder":"","fields":["1","Y","","","","","","","",""],)j"
    R"j("fileTypes":"selected","types":[],"includeEnabled":true,"includeKeywords":[],)j"
    R"j("excludeEnabled":false,"excludeKeywords":[],"follow":null,"depth":null,"user":"","password":"")j"
    R"j(,"cookies":false,"modernMarkup":false,"delayMs":0,"maxPages":0,"maxMinutes":0,"sitemaps":false})j"
    "\n";

} // namespace

// The password text must appear nowhere in the output, not merely be left out of the password key.
TEST(SitesCommand, PrintsOneLinePerSiteWithoutThePassword) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("sites.dat");
    SaveSites(path, Fixture());
    const CliRun r = Sites({"--file", path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, ExpectedLines);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find("hunter2"), std::string::npos);
}

// The options kept beside the sites file: whether a site has cookies, never what they are.
TEST(SitesCommand, ShowsWhetherASiteHasCookiesAndItsCrawlOptions) {
    // Forget removes the options file on every exit from the test. That file lives at
    // SiteOptionsPath, outside the temporary folder, so it would otherwise stay behind for the
    // tests that follow.
    struct Forget {
        ~Forget() { QFile::remove(SiteOptionsPath()); } // the other tests see sites without options
    } forget;
    QTemporaryDir dir;
    const QString path = dir.filePath("sites.dat");
    SaveSites(path, Fixture());
    SiteOptions options = NewSiteOptions();
    options.CookieHeader = "sid=topsecret";
    options.MaxPages = 9;
    // Options are stored for the second URL only. The fragment matched below starts at that row's
    // empty password, so it checks that row's cookies flag and maxPages of 9.
    StoreSiteOptions("http://b.example", options);
    const CliRun r = Sites({"--file", path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(R"("password":"","cookies":true,"modernMarkup":true,"delayMs":0,"maxPages":9,)"),
              std::string::npos)
        << r.out;
    // The cookie value itself must never reach the output.
    EXPECT_EQ(r.out.find("topsecret"), std::string::npos);
}

TEST(SitesCommand, EmptyFilePrintsNothing) {
    QTemporaryDir dir;
    const QString path = dir.filePath("sites.dat");
    SaveSites(path, {});
    const CliRun r = Sites({"--file", path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

// Cutting 30 bytes off the end lands inside the third row. The first two rows still print in full,
// the status is 1, and stderr names the file and contains the word "byte".
TEST(SitesCommand, DamagedFilePrintsRowsReadThenTheError) {
    QTemporaryDir dir;
    const QString path = dir.filePath("sites.dat");
    const QByteArray full = SerializeSites(Fixture());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(full.left(full.size() - 30)); // cut inside the last row
    f.close();
    const CliRun r = Sites({"--file", path});
    EXPECT_EQ(r.status, 1);
    // The expected output is ExpectedLines up to the point where the third row begins.
    EXPECT_EQ(r.out, ExpectedLines.substr(0, ExpectedLines.rfind("{\"url\":\"short")));
    EXPECT_NE(r.err.find(path.toStdString()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("byte"), std::string::npos) << r.err;
}

TEST(SitesCommand, MissingFileIsExit1) {
    QTemporaryDir dir;
    const QString path = dir.filePath("nothing.dat");
    const CliRun r = Sites({"--file", path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("does not exist"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(path.toStdString()), std::string::npos) << r.err;
}

TEST(SitesCommand, BadArgumentsAreExit2) {
    // The cases are --file with no value, an unknown option, a bare path without --file, and
    // --file given twice. Each must exit with 2, print nothing, and put a usage text on stderr.
    const QStringList cases[] = {{"--file"}, {"--bogus"}, {"x.dat"}, {"--file", "a", "--file", "b"}};
    for (const QStringList &args : cases) {
        const CliRun r = Sites(args);
        EXPECT_EQ(r.status, 2) << args.join(' ').toStdString();
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("usage:"), std::string::npos) << r.err;
    }
}

TEST(JsonWriter, EscapesAndRepairsBytes) {
    struct Case {
        std::string in;
        std::string expected;
    };
    // Control bytes below 0x20 are escaped, using the short forms for \b \f \n \r \t, while 0x7F
    // and '/' pass unchanged. Valid UTF-8 is copied as is. Every other byte, including overlong,
    // surrogate, out-of-range or cut-off sequences, is re-encoded as one Latin-1 character. In the
    // long cases the quote sits at offset 15, the last byte of the first 16-byte block, and the
    // backslash at offset 32, the first byte of the third block.
    const Case cases[] = {
        {"", R"("")"},
        {"plain text", R"("plain text")"},
        {"q\"b\\s/", R"("q\"b\\s/")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
         "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},            // valid UTF-8
        {"\xE9t\xE9", "\"\xC3\xA9t\xC3\xA9\""},                       // Latin-1 bytes
        {"\xFE", "\"\xC3\xBE\""},                                     // the settings separator byte
        {"\xC0\xAF", "\"\xC3\x80\xC2\xAF\""},                         // overlong form
        {"\xED\xA0\x80", "\"\xC3\xAD\xC2\xA0\xC2\x80\""},             // a surrogate
        {"\xF4\x90\x80\x80", "\"\xC3\xB4\xC2\x90\xC2\x80\xC2\x80\""}, // above U+10FFFF
        {"\xE2\x82", "\"\xC3\xA2\xC2\x82\""},                         // cut sequence at the end
        {"\xE2\x82x", "\"\xC3\xA2\xC2\x82x\""},                       // cut sequence inside
        // Long texts, with the byte to escape at the edges of 16-byte blocks.
        {"http://example.com/a/very/long/path.html", R"("http://example.com/a/very/long/path.html")"},
        {"0123456789abcde\"0123456789abcdef\\x", R"("0123456789abcde\"0123456789abcdef\\x")"},
        {"0123456789abcdef\n0123456789abcdef\x7f\xE9", "\"0123456789abcdef\\n0123456789abcdef\x7f\xC3\xA9\""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(JsonString(c.in), c.expected) << c.in;
    // The QString overload escapes the same way and writes its characters out as UTF-8.
    EXPECT_EQ(JsonString(QString("a\"þ\n") + QChar(0x20AC)), "\"a\\\"\xC3\xBE\\n\xE2\x82\xAC\"");
}

// Keys come out in the order they were added, and an empty writer gives "{}". addRaw inserts its
// text unquoted, so "[1,2]" stays an array.
TEST(JsonWriter, ObjectKeepsKeyOrder) {
    EXPECT_EQ(JsonObjectWriter().str(), "{}");
    EXPECT_EQ(JsonObjectWriter()
                  .addString("event", "link")
                  .addNumber("port", 80)
                  .addNumber("neg", -5)
                  .addBool("working", false)
                  .addString("q", QString("\""))
                  .addRaw("fields", "[1,2]")
                  .str(),
              R"j({"event":"link","port":80,"neg":-5,"working":false,"q":"\"","fields":[1,2]})j");
}
