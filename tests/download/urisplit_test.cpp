#include "download/urisplit.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
    const char *url;
    const char *protocol, *host, *port, *path, *document, *bookmark;
};

class UriSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(UriSplitTest, SplitsIntoSixPieces) {
    const SplitCase &c = GetParam();
    const UriParts parts = SplitUri(QString::fromUtf8(c.url));
    EXPECT_EQ(parts.Protocol, QString::fromUtf8(c.protocol));
    EXPECT_EQ(parts.Host, QString::fromUtf8(c.host));
    EXPECT_EQ(parts.Port, QString::fromUtf8(c.port));
    EXPECT_EQ(parts.Path, QString::fromUtf8(c.path));
    EXPECT_EQ(parts.Document, QString::fromUtf8(c.document));
    EXPECT_EQ(parts.Bookmark, QString::fromUtf8(c.bookmark));
}

INSTANTIATE_TEST_SUITE_P(
    Table, UriSplitTest,
    ::testing::Values(SplitCase{"http://h/a/b/f.zip", "http", "h", "", "/a/b/", "f.zip", ""},
                      SplitCase{"https://h:8080/f.zip", "https", "h", "8080", "/", "f.zip", ""},
                      // Only the host: no "/" at all, or a final "/".
                      SplitCase{"http://h", "http", "h", "", "/", "", ""},
                      SplitCase{"http://h/", "http", "h", "", "/", "", ""},
                      // The query stays in the document, or in the path when it holds a "/".
                      SplitCase{"http://h/page.php?id=3", "http", "h", "", "/", "page.php?id=3", ""},
                      SplitCase{"http://h/p.php?u=/x/y", "http", "h", "", "/p.php?u=/x/", "y", ""},
                      // Only the document is cut at "#".
                      SplitCase{"http://h/a/f.htm#top#2", "http", "h", "", "/a/", "f.htm", "top#2"},
                      SplitCase{"http://h/a#b/c", "http", "h", "", "/a#b/", "c", ""},
                      // Backslashes are separators.
                      SplitCase{"http://h\\a\\f.zip", "http", "h", "", "/a/", "f.zip", ""},
                      // Without "://" nothing is protocol or host.
                      SplitCase{"h/x.zip", "", "", "", "/h/", "x.zip", ""},
                      SplitCase{"f.zip", "", "", "", "/", "f.zip", ""},
                      SplitCase{"", "", "", "", "/", "", ""},
                      // The first "://" ends the protocol; user information is left out.
                      SplitCase{"ftp://u:p@h:21/x", "ftp", "h", "21", "/", "x", ""},
                      SplitCase{"http:///etc/passwd", "http", "", "", "/etc/", "passwd", ""}));

// What a download shows and names its files by: the URL as it is, its user name and
// password left out.
TEST(UriSplit, WithoutUserInfo) {
    const std::pair<const char *, const char *> rows[] = {
        {"http://bob:SECRET@host/dir/f.zip", "http://host/dir/f.zip"},
        {"https://bob@host:8443/f?a@b#c@d", "https://host:8443/f?a@b#c@d"},
        // The last "@" of the authority ends it, also behind a backslash (as libcurl reads it).
        {"http://a@b:c@host/", "http://host/"},
        {"http://h\\@evil/", "http://evil/"},
        // No authority user information: an "@" in the path, query or fragment stays.
        {"http://host/@x/f", "http://host/@x/f"},
        {"http://host?u@x", "http://host?u@x"},
        // Without a scheme the first segment is the authority, as the download requests it.
        {"bob:SECRET@host/x.zip", "host/x.zip"},
        {"host/x@y.zip", "host/x@y.zip"},
        {"", ""}};
    for (const auto &[url, shown] : rows)
        EXPECT_EQ(WithoutUserInfo(QString::fromUtf8(url)), QString::fromUtf8(shown)) << url;
}

} // namespace
