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
                      // The first "://" ends the protocol; the first ":" of the authority the host.
                      SplitCase{"ftp://u:p@h:21/x", "ftp", "u", "p@h:21", "/", "x", ""},
                      SplitCase{"http:///etc/passwd", "http", "", "", "/etc/", "passwd", ""}));

} // namespace
