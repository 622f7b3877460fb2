// Links of modern markup: the pure pass over a page, and a gallery page scanned with the
// option on and off.
#include "engine/httpscan.h"
#include "engine/analysis/modernmarkup.h"
#include "scanrecorder.h"
#include "support/localserver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>

namespace {

std::vector<std::string> found(std::string_view Page) {
    std::vector<std::string> links;
    FindModernLinks(Page, [&](std::string_view Link) { links.emplace_back(Link); });
    return links;
}

using Links = std::vector<std::string>;

TEST(ModernMarkup, FindsEachPlaceAndQuoting) {
    const struct {
        const char *name;
        const char *page;
        Links links;
    } cases[] = {
        {"srcset with descriptors",
         R"(<img src="s.jpg" srcset="a.jpg 1x, b.jpg 2x,c.jpg">)",
         {"a.jpg", "b.jpg", "c.jpg"}},
        {"srcset widths, single quotes",
         "<img srcset='w/320.jpg 320w,\n  w/640.jpg 640w'>",
         {"w/320.jpg", "w/640.jpg"}},
        // A comma inside a URL stays; one that ends the URL ends the candidate.
        {"srcset commas", R"(<img srcset="x,y.jpg 1x, z.jpg,, q.jpg">)", {"x,y.jpg", "z.jpg", "q.jpg"}},
        {"lazy loading",
         R"(<img data-src=lazy/big.png data-srcset="l1.webp 1x, l2.webp 2x">)",
         {"lazy/big.png", "l1.webp", "l2.webp"}},
        {"source in picture, video and audio",
         R"(<picture><source srcset="p.avif" type="image/avif"><source src='v.mp4'></picture><audio><SOURCE SRC=a.ogg></audio>)",
         {"p.avif", "v.mp4", "a.ogg"}},
        {"poster", R"(<video poster="frame.jpg" src="clip.webm">)", {"frame.jpg"}},
        {"css url in style attribute and block",
         "<div style=\"background:url(bg.png)\"></div><style>.a{background-image:url( 'c/d.gif' )}"
         ".b{background:URL(\"e.svg\")}</style>",
         {"bg.png", "c/d.gif", "e.svg"}},
        {"open graph",
         R"(<meta property="og:image" content="https://cdn.example/og.jpg"><meta content="v.mp4" property="og:video:url"><meta name="description" content="not.jpg">)",
         {"https://cdn.example/og.jpg", "v.mp4"}},
        {"entities", R"(<img data-src="x.php?a=1&amp;b=2">)", {"x.php?a=1&b=2"}},
        // What the classic scanner already reads, or what is no link at all.
        {"plain img and other src", R"(<img src="i.jpg" alt="x=y"><script src=s.js></script>)", {}},
        {"other functions", "<style>.a{width:calc(100% - 2px)} .b{x:myurl(no.png)}</style>", {}},
        {"attribute names that only end alike",
         R"(<img xsrcset="n.jpg" mysrc="m.jpg" data-srcs="o.jpg">)",
         {}},
        {"unbalanced url(", "<div style=\"background:url(never.png\"></div> url( x.png\n)", {}},
        {"quote never closed", "<img srcset=\"a.jpg 1x, b.jpg", {}},
        {"empty", "", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(found(c.page), c.links) << c.name;
}

// Hostile pages stay linear: a million candidates, one endless value, a million unclosed
// url( and quotes that never close.
TEST(ModernMarkup, HostilePagesAreHandledInOnePass) {
    std::string million = "<img srcset=\"";
    for (int i = 0; i < 1000000; ++i)
        million += "a" + std::to_string(i % 10) + ".jpg 1x,";
    million += "\">";
    size_t count = 0;
    FindModernLinks(million, [&](std::string_view) { ++count; });
    EXPECT_EQ(count, 1000000u);

    std::string pages[] = {"<img srcset=\"" + std::string(20'000'000, 'x') + "\">",
                           [] {
                               std::string p;
                               for (int i = 0; i < 500000; ++i)
                                   p += "url(x";
                               return p;
                           }(),
                           [] {
                               std::string p;
                               for (int i = 0; i < 500000; ++i)
                                   p += " srcset=\"a ";
                               return p;
                           }()};
    for (const std::string &page : pages) {
        const auto start = std::chrono::steady_clock::now();
        size_t longest = 0;
        FindModernLinks(page, [&](std::string_view link) { longest = std::max(longest, link.size()); });
        EXPECT_LE(longest, 32000u); // no candidate longer than a value may be
        // A bound against a quadratic pass (which takes minutes here), not a speed limit.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
}

// A gallery whose full-size images are only in modern markup.
const char *const Gallery = R"html(<html><head><base href="BASE">
<meta property="og:image" content="/og/cover.jpg"></head><body>
<a href="index2.html">next</a>
<img src="thumbs/t1.jpg" srcset="full/one.jpg 2x, full/one-3x.jpg 3x">
<img class="lazy" data-src="full/two.jpg">
<picture><source srcset="full/three.webp" type="image/webp"><img src="thumbs/t3.jpg"></picture>
<video poster="full/poster.jpg"><source src="media/clip.mp4"></video>
<div style="background-image: url('full/four.png')"></div>
<style>.hero { background: url(full/five.gif) }</style>
</body></html>)html";

std::set<std::string> linksOf(bool Modern, const LocalServer &Server) {
    THttpScan scan;
    TCrawlOptions options;
    options.ModernMarkup = Modern;
    scan.setCrawlOptions(options);
    scan.setDepthSearchLevel(1);
    std::set<std::string> links;
    scan.OnLinkFound = [&](THttpScan &, const std::string &Url, const std::string &, const std::string &,
                           const std::string &, const std::string &, const std::string &, const std::string &,
                           const std::string &, int, std::string &, char HrefOrSrc, int,
                           bool &) { links.insert(Url + " " + HrefOrSrc); };
    ScanRecorder rec(scan);
    EXPECT_TRUE(scan.Start(Server.url("/")));
    EXPECT_TRUE(rec.waitEnd());
    return links;
}

TEST(ModernMarkup, AGalleryGivesEveryImageWithTheOptionOnAndTodaysLinksWithItOff) {
    LocalServer server;
    // The base address is absolute, as the classic scanner needs it.
    server.server().Get("/", [&server](const httplib::Request &, httplib::Response &res) {
        std::string page = Gallery;
        page.replace(page.find("BASE"), 4, server.url("/gallery/"));
        res.set_content(page, "text/html");
    });
    server.start();
    const std::string base = server.url("/gallery/");
    // The base address is reported as a link of its own, with a blank for its kind; the
    // classic scanner reads double-quoted SRC values, also of a <source>.
    const std::set<std::string> classic{base + "  ", base + "index2.html H", base + "thumbs/t1.jpg S",
                                        base + "thumbs/t3.jpg S", base + "media/clip.mp4 S"};
    EXPECT_EQ(linksOf(false, server), classic);

    std::set<std::string> modern = classic;
    for (const char *image : {"full/one.jpg", "full/one-3x.jpg", "full/two.jpg", "full/three.webp",
                              "full/poster.jpg", "full/four.png", "full/five.gif"})
        modern.insert(base + image + " S");
    modern.insert(server.url("/og/cover.jpg") + " S");
    EXPECT_EQ(linksOf(true, server), modern);
}

} // namespace
