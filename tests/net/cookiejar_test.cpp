/*
 * Checks the two cookie readers. ReadCookiesTxt keeps each well-formed cookies.txt line as it
 * stands and reports every bad line by its number, while a text that yields no cookie fails as a
 * whole with an empty jar. CookiesFromHeader turns a pasted Cookie header into jar lines for one
 * host.
 */
#include "net/cookiejar.h"

#include <gtest/gtest.h>

namespace {

TEST(CookiesTxt, GoodLinesAreKeptAndBrokenOnesNamedByNumber) {
    const CookieRead read = ReadCookiesTxt("# Netscape HTTP Cookie File\r\n"
                                           ".example.com\tTRUE\t/\tFALSE\t2000000000\tsid\tabc\r\n"
                                           "\n"
                                           "#HttpOnly_www.example.com\tFALSE\t/app\tTRUE\t0\ttoken\tx=y\n"
                                           "only\tthree\tfields\n"
                                           "example.com\tMAYBE\t/\tFALSE\t0\ta\tb\n"
                                           "example.com\tTRUE\tnoslash\tFALSE\t0\ta\tb\n"
                                           "example.com\tTRUE\t/\tFALSE\tsoon\ta\tb\n"
                                           "example.com\tTRUE\t/\tFALSE\t0\t\tb\n"
                                           "example.com\tTRUE\t/\tFALSE\t0\tempty\t\n"
                                           "\r\rexample.com\tTRUE\t/\tFALSE\t0\tsid\tabc\n");
    EXPECT_TRUE(read.ok()) << read.Error;
    // The #HttpOnly_ line is kept as a cookie, not taken as a comment, and an empty value passes
    // where an empty name does not.
    EXPECT_EQ(read.Jar.Lines,
              (std::vector<std::string>{".example.com\tTRUE\t/\tFALSE\t2000000000\tsid\tabc",
                                        "#HttpOnly_www.example.com\tFALSE\t/app\tTRUE\t0\ttoken\tx=y",
                                        "example.com\tTRUE\t/\tFALSE\t0\tempty\t"}));
    ASSERT_EQ(read.Problems.size(), 6u);
    const char *expected[] = {
        "line 5 skipped: it has 3 fields",       "line 6 skipped: it has a flag",
        "line 7 skipped: it has a path",         "line 8 skipped: it has an expiry",
        "line 9 skipped: it has no cookie name", "line 11 skipped: it holds control characters"};
    // rfind with position 0 tests for a prefix, so a reason may go on after the expected words.
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(read.Problems[i].rfind(expected[i], 0), 0u) << read.Problems[i];
}

TEST(CookiesTxt, UnusableFilesAreErrors) {
    // One case per kind of unusable input: a binary header with NUL bytes, nothing at all,
    // comments only, lines with no tab-separated fields, and one byte over MaxCookieFileSize.
    const std::pair<std::string, const char *> cases[] = {
        {std::string("GIF89a\0\0\x01", 9), "binary data"},
        {"", "holds no cookies"},
        {"# only a comment\n", "holds no cookies"},
        {"a b c\nd e f\n", "no usable cookie line"},
        {std::string(MaxCookieFileSize + 1, 'x'), "too large"},
    };
    for (const auto &[text, message] : cases) {
        const CookieRead read = ReadCookiesTxt(text);
        EXPECT_FALSE(read.ok());
        EXPECT_NE(read.Error.find(message), std::string::npos) << read.Error;
        // A failed read leaves the jar empty rather than half filled.
        EXPECT_TRUE(read.Jar.empty());
    }
}

// A pasted header's cookies go to the one host: no leading dot, no sub-domains, every
// path, both schemes, this session.
TEST(CookieHeader, CookiesAreBoundToTheHostAlone) {
    // The pieces are numbered as they stand, the blank one taking number 2 without a report, so
    // "novalue" is cookie 3; only the first '=' splits name from value, which keeps "a=b" whole.
    const CookieRead read =
        CookiesFromHeader("Cookie: sid=abc; ; novalue; lang = en ;x=a=b", "WWW.Example.com");
    EXPECT_TRUE(read.ok());
    EXPECT_EQ(read.Jar.Lines, (std::vector<std::string>{"www.example.com\tFALSE\t/\tFALSE\t0\tsid\tabc",
                                                        "www.example.com\tFALSE\t/\tFALSE\t0\tlang\ten",
                                                        "www.example.com\tFALSE\t/\tFALSE\t0\tx\ta=b"}));
    EXPECT_EQ(read.Problems,
              (std::vector<std::string>{"cookie 3 skipped: it is not of the form name=value"}));

    // An empty host or a header with no cookie in it fails rather than giving an empty jar.
    EXPECT_FALSE(CookiesFromHeader("sid=abc", "").ok());
    EXPECT_FALSE(CookiesFromHeader("Cookie:", "h").ok());
    // A line break would smuggle in a header of its own.
    EXPECT_FALSE(CookiesFromHeader("a=b\r\nX-Evil: 1", "h").ok());
}

} // namespace
