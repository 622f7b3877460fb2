#include "url/crackurl.h"
#include "url/urlsplit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct PathCase {
    std::string pathWithFile;
    std::string fileName;
    std::string path;
};

// The engine's Path treats a last segment without "." as a folder, except at the root.
TEST(CrackUrl, PathAndFileNameFromPathWithFile) {
    const std::vector<PathCase> cases = {
        {"", "", "/"},
        {"/", "", "/"},
        {"/a.html", "a.html", "/"},
        {"/docs", "docs", "/"},
        {"/d/", "", "/d/"},
        {"/d/a.html", "a.html", "/d/a.html"},
        {"/d/docs", "docs", "/d/docs/"},
        {"/a.b/c", "c", "/a.b/c/"},
        {"/d//", "", "/d//"},
    };
    for (const PathCase &c : cases) {
        SCOPED_TRACE(c.pathWithFile);
        TCrackUrl url;
        ASSERT_TRUE(url.Crack("http://example.com" + c.pathWithFile));
        EXPECT_EQ(url.PathWithFile, c.pathWithFile);
        EXPECT_EQ(url.FileName, c.fileName);
        EXPECT_EQ(url.Path, c.path);
        EXPECT_EQ(url.ExtraInfo, "");
    }
}

TEST(CrackUrl, SplitsEveryComponent) {
    TCrackUrl url;
    const std::string text = "https://Jo:s%40cret@Www.Example.COM:8443/Dir/My%20File.PDF?A=1&b=%2F#Top";
    ASSERT_TRUE(url.Crack(text));
    EXPECT_EQ(url.Url(), text);
    EXPECT_EQ(url.Scheme, "https");
    EXPECT_EQ(url.UserName, "Jo");
    EXPECT_EQ(url.Password, "s%40cret");
    EXPECT_EQ(url.HostName, "Www.Example.COM");
    EXPECT_EQ(url.SiteHost, "Www.Example.COM");
    EXPECT_EQ(url.Port, 8443);
    EXPECT_EQ(url.PathWithFile, "/Dir/My%20File.PDF");
    EXPECT_EQ(url.ExtraInfo, "?A=1&b=%2F#Top");
    EXPECT_EQ(url.FileName, "My%20File.PDF");
    EXPECT_EQ(url.Path, "/Dir/My%20File.PDF");
}

struct ExtraCase {
    std::string url;
    std::string pathWithFile;
    std::string extraInfo;
    std::string fileName;
};

// The extra information starts at the first "?" or "#", whichever comes first.
TEST(CrackUrl, QueryAndFragmentGoToExtraInfo) {
    const std::vector<ExtraCase> cases = {
        {"http://h/d/f.cgi?x=/a.b/c", "/d/f.cgi", "?x=/a.b/c", "f.cgi"},
        {"http://h/d/page#sec?not-query", "/d/page", "#sec?not-query", "page"},
        {"http://h?q=1", "", "?q=1", ""},
        {"http://h#frag/x", "", "#frag/x", ""},
        {"http://h/?", "/", "?", ""},
    };
    for (const ExtraCase &c : cases) {
        SCOPED_TRACE(c.url);
        TCrackUrl url;
        ASSERT_TRUE(url.Crack(c.url));
        EXPECT_EQ(url.PathWithFile, c.pathWithFile);
        EXPECT_EQ(url.ExtraInfo, c.extraInfo);
        EXPECT_EQ(url.FileName, c.fileName);
    }
}

struct PortCase {
    std::string url;
    int port;
};

TEST(CrackUrl, PortIsExplicitOrTheSchemeDefault) {
    const std::vector<PortCase> cases = {
        {"http://h/", 80},        {"https://h/", 443}, {"ftp://h/pub/", 21}, {"http://h:8080/", 8080},
        {"https://h:80/", 80},    {"HTTP://h/", 80},   {"http://h:/", 80}, // an empty port means the default
        {"http://[::1]:81/", 81},
    };
    for (const PortCase &c : cases) {
        SCOPED_TRACE(c.url);
        TCrackUrl url;
        ASSERT_TRUE(url.Crack(c.url));
        EXPECT_EQ(url.Port, c.port);
    }
}

TEST(CrackUrl, HostCaseIsKept) {
    TCrackUrl lower, mixed;
    ASSERT_TRUE(lower.Crack("http://example.com/"));
    ASSERT_TRUE(mixed.Crack("http://Example.com/"));
    EXPECT_NE(lower.SiteHost, mixed.SiteHost);
    EXPECT_EQ(mixed.HostName, "Example.com");
}

TEST(CrackUrl, TextsThatDoNotCrackLeaveEmptyParts) {
    const std::vector<std::string> texts = {
        "",
        "docs/a.html",                // no scheme
        "/abs/path",                  // no scheme
        "http:/h/a",                  // no "://"
        "http:h/a",                   // no "://"
        "mailto:someone@example.com", // not a fetched scheme
        "gopher://h/",                // not a fetched scheme
        "abcdefghijklmnopqrstu://h/", // scheme over 20 characters
        "http:///path",               // no host
        "http://user@/",              // no host
        "http://h:99999/",            // port out of range
        "http://h:0/",                // port 0
        "http://h:8x/",               // port not a number
        "http://h:1:2/",              // two ports
        "http://a b/",                // blank in the host
        "http://[::1/",               // unclosed IP literal
        "http://[::1]x/",             // text after an IP literal
        "http://h/a\r\nHost: evil",   // control characters cannot go into a request line
        std::string("http://h/a\0b", 12),
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text);
        TCrackUrl url;
        url.Crack("https://user:pw@old.example:99/x/y.z?q#f"); // every field gets overwritten
        EXPECT_FALSE(url.Crack(text));
        EXPECT_FALSE(url.Cracked);
        EXPECT_EQ(url.Url(), text);
        EXPECT_EQ(url.Scheme, "");
        EXPECT_EQ(url.HostName, "");
        EXPECT_EQ(url.UserName, "");
        EXPECT_EQ(url.Password, "");
        EXPECT_EQ(url.Port, 0);
        EXPECT_EQ(url.PathWithFile, "");
        EXPECT_EQ(url.ExtraInfo, "");
        EXPECT_EQ(url.FileName, "");
        EXPECT_EQ(url.Path, "/");
        EXPECT_EQ(url.SiteHost, "");
    }
}

TEST(CrackUrl, SchemeOfTwentyCharactersIsOnlyRefusedAsUnknown) {
    TCrackUrl url;
    EXPECT_FALSE(url.Crack("abcdefghijklmnopqrst://h/"));
    EXPECT_TRUE(url.Crack("Https://h/"));
    EXPECT_EQ(url.Scheme, "Https");
    EXPECT_EQ(url.Port, 443);
}

struct CombineCase {
    std::string base;
    std::string reference;
    std::string expected;
};

// CombineUrl and a base split once for many references must give the same answer.
std::optional<std::string> combineBoth(const std::string &base, const std::string &reference) {
    const std::optional<std::string> general = CombineUrl(base, reference);
    TUrlBase split;
    split.Set(base);
    std::string result = "stale";
    const bool ok = split.Combine(reference, result);
    EXPECT_EQ(ok, general.has_value()) << base << " + " << reference;
    if (ok && general) {
        EXPECT_EQ(result, *general) << base << " + " << reference;
    }
    return general;
}

TEST(CombineUrl, ResolvesRelativeReferences) {
    const std::string base = "http://a/b/c/d;p?q";
    const std::vector<CombineCase> cases = {
        // The normal and abnormal examples of RFC 3986, section 5.4.
        {base, "g", "http://a/b/c/g"},
        {base, "./g", "http://a/b/c/g"},
        {base, "g/", "http://a/b/c/g/"},
        {base, "/g", "http://a/g"},
        {base, "//g", "http://g"},
        {base, "?y", "http://a/b/c/d;p?y"},
        {base, "g?y", "http://a/b/c/g?y"},
        {base, "#s", "http://a/b/c/d;p?q#s"},
        {base, "g#s", "http://a/b/c/g#s"},
        {base, "g?y#s", "http://a/b/c/g?y#s"},
        {base, ";x", "http://a/b/c/;x"},
        {base, "", "http://a/b/c/d;p?q"},
        {base, ".", "http://a/b/c/"},
        {base, "./", "http://a/b/c/"},
        {base, "..", "http://a/b/"},
        {base, "../", "http://a/b/"},
        {base, "../g", "http://a/b/g"},
        {base, "../..", "http://a/"},
        {base, "../../g", "http://a/g"},
        {base, "../../../g", "http://a/g"},
        {base, "../../../../g", "http://a/g"},
        {base, "/./g", "http://a/g"},
        {base, "/../g", "http://a/g"},
        {base, "g.", "http://a/b/c/g."},
        {base, "..g", "http://a/b/c/..g"},
        {base, "./../g", "http://a/b/g"},
        {base, "./g/.", "http://a/b/c/g/"},
        {base, "g/./h", "http://a/b/c/g/h"},
        {base, "g/../h", "http://a/b/c/h"},
        {base, "g;x=1/../y", "http://a/b/c/y"},
        {base, "g?y/./x", "http://a/b/c/g?y/./x"},
        {base, "g#s/../x", "http://a/b/c/g#s/../x"},
        // Userinfo, port and letter case of the base stay; nothing is escaped.
        {"https://u:p@Host:8443/Dir/Page.html#top", "My File.pdf", "https://u:p@Host:8443/Dir/My File.pdf"},
        {"http://h", "a.html", "http://h/a.html"},
        {"http://h?x", "#f", "http://h?x#f"},
        {"http://h/d/p#old", "#new", "http://h/d/p#new"},
        {"http://h/d/p?a#old", "", "http://h/d/p?a"},
        {"http://h/d/p", "%41%20b", "http://h/d/%41%20b"},
        {"ftp://h/pub/", "../x", "ftp://h/x"},
        {"https://h/a/", "//other.example:81/x?y", "https://other.example:81/x?y"},
    };
    for (const CombineCase &c : cases) {
        SCOPED_TRACE(c.base + " + " + c.reference);
        const std::optional<std::string> result = combineBoth(c.base, c.reference);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, c.expected);
    }
}

TEST(CombineUrl, AbsoluteReferenceIsReturnedAsIs) {
    for (const std::string reference :
         {"HTTP://Other/X/../y", "https://h", "mailto:a@b.c", "javascript:void(0)", "g:h"}) {
        SCOPED_TRACE(reference);
        EXPECT_EQ(combineBoth("http://a/b/c", reference), reference);
        EXPECT_EQ(combineBoth("not a url", reference), reference);
    }
}

TEST(CombineUrl, FailsWithoutAUsableResult) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "a.html"},                // base does not crack
        {"docs/index.html", "a.html"}, // base without a scheme
        {"mailto:a@b.c", "x"},         // base of a scheme that is not fetched
        {"http://a/b", "//"},          // empty host
        {"http://a/b", "//h:70000/"},  // bad port
        {"http://a/b", "x\ny"},        // control character
    };
    for (const auto &[base, reference] : cases) {
        SCOPED_TRACE(base + " + " + reference);
        EXPECT_FALSE(combineBoth(base, reference).has_value());
    }
}

TEST(CombineUrl, BaseSplitOnceAgreesOnTrickyReferences) {
    const std::vector<std::string> bases = {
        "http://h",
        "http://h/",
        "HTTP://H:8080/a/b.html?q=1#f",
        "https://u@h/a/b/",
        "http://h?x",
        "http://h/a?x#y",
        "ftp://h/pub/x.zip",
        "http://[::1]:81/d/",
        "http://h/a/b/c/",
        "http://h/%7Ea/./b/",
        "mailto:x@y",
        "http://h:99999/",
        "http://h/a b/c",
        "",
    };
    const std::vector<std::string> references = {
        "",       "#",     "#f",         "?",          "?q",         "?q#f",     ".",
        "..",     "../",   "../../..",   "./a/../b",   "a/./b/../c", "/../a",    "/a/b/..",
        "//g",    "//g/",  "//g:8080/x", "//u:p@g/x",  "//",         "//:80/",   "//g:0/",
        "//g h/", "a?b#c", "a#b?c",      "HTTP://x/y", "Http:",      "x:y",      "1a:b",
        ";p",     "a\b",   "a",         "a/../b",    "../",       "%2e%2e/x", "a:b/c",
        "./g:h",  "..g",   "g..",        "....//",     "/",          "//g?x",    "//g#x",
    };
    TUrlBase reused; // one object moved from base to base, as a page's links see it
    std::string result;
    for (const std::string &base : bases) {
        reused.Set(base);
        for (const std::string &reference : references) {
            SCOPED_TRACE(base + " + " + reference);
            const std::optional<std::string> general = combineBoth(base, reference);
            ASSERT_EQ(reused.Combine(reference, result), general.has_value());
            if (general) {
                EXPECT_EQ(result, *general);
            }
        }
    }
}

TEST(StringHelpers, LastCharPos) {
    EXPECT_EQ(LastCharPos('/', "abc"), 0);
    EXPECT_EQ(LastCharPos('/', ""), 0);
    EXPECT_EQ(LastCharPos('/', "/a/b"), 3);
    EXPECT_EQ(LastCharPos('/', "/"), 1);
    EXPECT_EQ(LastCharPos('b', "/a/b"), 4);
}

TEST(StringHelpers, ReplaceAllRestartsFromTheBeginning) {
    EXPECT_EQ(ReplaceAll("a&amp;amp;b", "&amp;", "&"), "a&b");
    EXPECT_EQ(ReplaceAll("&amp;amp;amp;", "&amp;", "&"), "&");
    EXPECT_EQ(ReplaceAll("x&amp;y&amp;z", "&amp;", "&"), "x&y&z");
    EXPECT_EQ(ReplaceAll("it's 'quoted'", "'", ""), "its quoted");
    EXPECT_EQ(ReplaceAll("unchanged", "", "x"), "unchanged");
    EXPECT_EQ(ReplaceAll("", "a", "b"), "");
    EXPECT_EQ(ReplaceAll("aaab", "ab", "b"), "b");
}

TEST(StringHelpers, ReplaceAllEndsWhenTheReplacementHoldsTheFind) {
    EXPECT_EQ(ReplaceAll("a-a", "a", "aa"), "aa-aa");
}

TEST(StringHelpers, ReplaceChar) {
    std::string text = "a/b/c";
    ReplaceChar(text, '/', '\\');
    EXPECT_EQ(text, "a\\b\\c");
    ReplaceChar(text, 'x', 'y');
    EXPECT_EQ(text, "a\\b\\c");
}

} // namespace

TEST(TakeUserInfo, TakesOnlyTheAuthoritysUserInformation) {
    struct Case {
        const char *url, *stripped, *user, *password;
        bool taken;
    };
    const Case cases[] = {
        {"http://bob:SECRET@host/a.zip", "http://host/a.zip", "bob", "SECRET", true},
        {"http://bob@host:8080/", "http://host:8080/", "bob", "", true},
        {"https://:pw@host", "https://host", "", "pw", true},
        {"http://b%40x:p%3Aw@host/?q", "http://host/?q", "b%40x", "p%3Aw", true},
        // The last "@" of the authority ends the user information.
        {"http://a@b@host/", "http://host/", "a@b", "", true},
        // An "@" after the authority is not user information.
        {"http://host/a@b.html", "http://host/a@b.html", "", "", false},
        {"http://host?mail=a@b", "http://host?mail=a@b", "", "", false},
        {"http://host#a@b", "http://host#a@b", "", "", false},
        {"mailto:bob@host", "mailto:bob@host", "", "", false},
        {"/rel/a@b", "/rel/a@b", "", "", false},
    };
    for (const Case &c : cases) {
        std::string url = c.url, user, password;
        EXPECT_EQ(TakeUserInfo(url, &user, &password), c.taken) << c.url;
        EXPECT_EQ(url, c.stripped) << c.url;
        EXPECT_EQ(user, c.user) << c.url;
        EXPECT_EQ(password, c.password) << c.url;
    }
}
