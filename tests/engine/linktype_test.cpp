#include "engine/crawl/linkhandler.h"

#include <gtest/gtest.h>

TEST(LinkTypeOf, TypesByExtensionSchemeAndQuery) {
    struct Case {
        const char *resolved;
        const char *scheme;
        const char *type;
    } cases[] = {
        {"http://h.com/a.zip", "http", "zip"},
        {"http://h.com/d/PIC.JPEG", "http", "jpg"}, // capitals, and jpeg reported as jpg
        {"http://h.com/m.mpeg", "http", "mpg"},
        {"http://h.com/a.html", "http", "htm"},
        {"http://h.com/a.php", "http", "htm"}, // not in the file type table
        {"http://h.com/a.xyz", "http", "htm"},
        {"http://h.com/a.zip?x=1", "http", "htm"}, // a query makes a page
        {"http://h.com/a.zip&x", "http", "htm"},
        {"http://h.com/a.zip#f", "http", "htm"},
        {"http://h.com/d/", "http", "htm"}, // trailing "/": the last "." is before it
        {"http://h.com", "http", "htm"},    // the slashes of "://" do not count
        {"http://h.com/a.b/c", "http", "htm"},
        {"http://h.com/x.tar.gz", "http", "gz"},
        // Types of today are files, not pages to fetch.
        {"http://h.com/v/clip.MP4", "http", "mp4"},
        {"http://h.com/i/photo.webp", "http", "webp"},
        {"http://h.com/dl/src.7z", "http", "7z"},
        {"http://h.com/dl/src.tar.zst", "http", "zst"},
        {"http://h.com/b/book.epub", "http", "epub"},
        {"http://h.com/d/report.docx", "http", "docx"},
        {"http://h.com/dl/tool.AppImage", "http", "appimage"},
        // The parts of a web page have types of their own, in the table or not.
        {"http://h.com/s/site.css", "http", "css"},
        {"http://h.com/s/APP.JS", "http", "js"},
        {"http://h.com/s/mod.mjs", "http", "mjs"},
        {"http://h.com/s/data.json", "http", "json"},
        {"http://h.com/s/app.js.map", "http", "map"},
        {"http://h.com/f/a.woff", "http", "woff"},
        {"http://h.com/f/a.woff2", "http", "woff2"},
        {"http://h.com/f/a.ttf", "http", "ttf"},
        {"http://h.com/f/a.otf", "http", "otf"},
        {"http://h.com/f/a.eot", "http", "eot"},
        {"http://h.com/w/app.wasm", "http", "wasm"},
        {"http://h.com/favicon.ico", "http", "ico"},
        {"http://h.com/s/app.js?v=3", "http", "js"}, // a versioned part is still a part
        {"http://h.com/s/STYLE.CSS?v=3#x", "http", "css"},
        {"http://h.com/s/page.php?f=a.css", "http", "htm"}, // the query's text is no extension
        {"http://h.com/zip.cgi?x=1", "http", "htm"},
        // Digits after the last "." are an extension like any other, never "no type".
        {"http://h.com/LICENSE-2.0", "http", "htm"},
        {"http://h.com/dl/release-1.0", "http", "htm"},
        {"http://h.com/file.0", "http", "htm"},
        {"http://h.com/sheet.123", "http", "123"}, // in the table
        {"http://localhost/d/", "http", "0"},      // no "." anywhere
        {"http://h.com/file.", "http", "0"},       // ends in "."
        {"HTTPS://h.com/a.pdf", "https", "pdf"},
        {"ftp://h.com/a.zip", "ftp", "zip"},
        {"mms://h.com/v.wmv", "mms", "wmv"},
        {"gopher://h.com/a.zip", "gopher", "0"}, // other schemes keep "0"
        {"javascript:go()", "http", "0"},
        {"://h.com/a.zip", "http", "zip"}, // "://" at the first place: no scheme taken
        {"?/a.zip", "http", "htm"},        // "?" and "&" count at the first place too,
        {"&/a.zip", "http", "htm"},
        {"#/a.zip", "http", "zip"},                                         // "#" only after it
        {"http://h.com/averyveryverylongfoldername/a.zip?", "http", "htm"}, // past 16 bytes
        {"http://h.com/averyveryverylongfoldername/a.zip#", "http", "htm"},
    };
    for (const Case &c : cases) {
        std::string scheme, type;
        LinkTypeOf(c.resolved, scheme, type);
        EXPECT_EQ(scheme, c.scheme) << c.resolved;
        EXPECT_EQ(type, c.type) << c.resolved;
    }
}

TEST(ResolveLink, AgainstThePageMailCallAndFragments) {
    const std::string page = "http://h.com/d/p.html";
    struct Case {
        const char *link;
        const char *resolved;
        const char *type; // TypeLink after the call, "0" on entry
    } cases[] = {
        {"a.html", "http://h.com/d/a.html", "0"},
        {"/root.zip", "http://h.com/root.zip", "0"},
        {"HTTP://Other.COM/A.ZIP", "HTTP://Other.COM/A.ZIP", "0"}, // absolute: unchanged
        {"a.html#sec", "http://h.com/d/a.html", "0"},
        {"mailto:joe@x.com?subject=hi", "joe@x.com", "mail"},
        {"MAILTO:joe@x.com", "joe@x.com", "mail"},
        {"callto:12345", "12345", "call"},
        {"mailto:?x", "?x", "mail"}, // a "?" at the first place stays
    };
    for (const Case &c : cases) {
        std::string type = "0";
        EXPECT_EQ(ResolveLink(c.link, page, type), c.resolved) << c.link;
        EXPECT_EQ(type, c.type) << c.link;
    }
}

TEST(ContainsAnyWord, SubstringOfTheLowerCasedText) {
    TQuickSortStringList words;
    words.SetText("track\nstat\n");
    words.Sort();
    EXPECT_TRUE(ContainsAnyWord(words, "http://h.com/static/a.zip"));
    EXPECT_TRUE(ContainsAnyWord(words, "http://h.com/STATS.html"));
    EXPECT_FALSE(ContainsAnyWord(words, "http://h.com/a.zip"));
    TQuickSortStringList empty;
    EXPECT_FALSE(ContainsAnyWord(empty, "anything"));
    TQuickSortStringList blank;
    blank.RemoveEmptyOnSort = false;
    blank.Add("");
    EXPECT_FALSE(ContainsAnyWord(blank, "anything")); // an empty entry matches nothing
}

// Page analysis skips a repeated link of a page by its text without the "#" part; that
// relies on the "#" part never changing what a link resolves to.
TEST(ResolveLink, FragmentDoesNotChangeTheResult) {
    const char *bases[] = {"http://h.com/d/p.html", "http://h.com/d/p.php?x=1#top", "https://h.com:8443/"};
    const char *links[] = {"a.html#x",   "../a.html#x#y",   "?q=1#f",         "//o.com#f", "/r#",
                           "a b.html#c", "HTTP://O.com/#x", "javascript:x#y", "x?y#z?w",   "#"};
    for (const char *base : bases) {
        for (const char *link : links) {
            const std::string text = link;
            const std::size_t hash = text.find('#');
            const std::string key = hash >= 1 && hash != std::string::npos ? text.substr(0, hash) : text;
            std::string t1 = "0", t2 = "0";
            EXPECT_EQ(ResolveLink(text, base, t1), ResolveLink(key, base, t2)) << base << " " << link;
        }
    }
}
