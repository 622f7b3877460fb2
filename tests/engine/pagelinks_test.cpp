// The candidate links of a page: every place and quoting a browser reads, the values that
// are not links, scripts and data blocks, modern markup; and a gallery page scanned with
// modern markup on and off.
#include "engine/analysis/pagelinks.h"
#include "engine/analysis/pagetext.h"
#include "engine/httpscan.h"
#include "scanrecorder.h"
#include "support/localserver.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using Links = std::vector<std::string>;

// Each candidate as "K value", K telling its kind: H href, V option value, S source,
// B base address, L script location.
Links found(std::string_view Page, bool Modern = false, bool Locations = true) {
    // The options are fresh for each call. Modern turns on the srcset, data-src, CSS and Open
    // Graph reading, and Locations=false drops script-location candidates, as the second check of
    // the scripts test shows.
    TPageLinkOptions options;
    options.ModernMarkup = Modern;
    options.Locations = Locations;
    TPageLinks out;
    FindPageLinks(Page, options, out);
    Links links;
    for (const TPageLink &l : out.Links) {
        // Any kind other than the four named ones prints as 'L', so a kind this test does not know
        // would pass as a script location.
        const char kind = l.Kind == MarkHref    ? 'H'
                          : l.Kind == MarkValue ? 'V'
                          : l.Kind == MarkSrc   ? 'S'
                          : l.Kind == MarkBase  ? 'B'
                                                : 'L';
        // Each entry is the kind letter, one blank, then the value: an <img src=i.png> gives "S
        // i.png". The order is that of out.Links, which the expected lists take as page order.
        links.push_back(std::string(1, kind) + " " + std::string(l.Value));
    }
    return links;
}

// One table row. The name is streamed into a failing check so the row can be found, and links is
// compared as a whole vector, so both order and count must match.
struct Case {
    const char *name;
    std::string page;
    Links links;
};

TEST(PageLinks, AttributesAsABrowserReadsThem) {
    // Each row is one page, read with modern markup off and locations on; an empty list means the
    // page names no candidate. Second attributes, inert elements and javascript:, data:, blob:,
    // about:, tel: or empty values are dropped, while openWin and popUp arguments survive as
    // hrefs.
    const Case cases[] = {
        {"quotes of every kind and attributes on their own lines",
         "<a href=\"/f.zip\"><a href='/g.zip'><a href=/h.zip><a\nhref=\"/i.zip\"><a\thref = /j.zip >"
         "<A HREF=/k.zip><a\r\n  class=x\r\n  href=\"/l.zip\">",
         {"H /f.zip", "H /g.zip", "H /h.zip", "H /i.zip", "H /j.zip", "H /k.zip", "H /l.zip"}},
        {"first of two attributes wins", "<a href=/first.zip href=/second.zip>", {"H /first.zip"}},
        {"href only where a browser follows it", "<area href=m.html><gtkdoclink href=arcbox><div href=d.html>",
         {"H m.html"}},
        // In a value, a name without ";" before "=" or a letter stays as written.
        {"character references", "<a href=\"/a?x=1&amp;y=2&#39;&#x2F;&eacute;&#0;&amp\">"
                                 "<a href='/b?c=1&copy=2&notit;&not;'><a href=\"/c&lt;d\">",
         {"H /a?x=1&y=2'/\xC3\xA9\xEF\xBF\xBD&", "H /b?c=1&copy=2&notit;\xC2\xAC", "H /c"}},
        {"characters a browser keeps", "<a href=\"Report (final).pdf\"><img src='photo[1].jpg'><a href=a+b.zip>"
                                       "<a href=\"/doc.html#impl-Debug-for-(T,)\"><a href=\"/run?code=allow(unused)\">",
         {"H Report (final).pdf", "S photo[1].jpg", "H a+b.zip", "H /doc.html#impl-Debug-for-(T,)",
          "H /run?code=allow(unused)"}},
        {"blanks and line breaks around and inside", "<a href=\"  /x\n/y.zip\t \">", {"H /x/y.zip"}},
        {"comma inside an address", "<a href=\"/a,b.html\"><a href=\"https://h/c,d.zip\">",
         {"H /a,b.html", "H https://h/c,d.zip"}},
        {"a list of absolute addresses", "<param name=m value=\"http://a/x.zip,http://b/y.zip\">",
         {"V http://a/x.zip", "V http://b/y.zip"}},
        {"sources, backgrounds and objects",
         "<img src=i.png><iframe src=f.html></iframe><body background=bg.gif><object data=o.swf>"
         "<svg><a xlink:href=s.html><image href=p.png /></a></svg>",
         {"S i.png", "S f.html", "S bg.gif", "S o.swf", "H s.html", "H p.png"}},
        {"base address: the first counts", "<base href=\"http://h/d/\"><base href=\"http://other/\"><a href=x>",
         {"B http://h/d/", "H x"}},
        {"option values with a slash", "<option value=\"dir/file.zip\"><option value=plain><option value=\"a/b c\">"
                                       "<input value=\"/x.zip\"><button value=\"/y\">",
         {"V dir/file.zip"}},
        {"style sheets and hints", "<link rel=stylesheet href=s.css><link rel=\"preconnect\" href=\"https://cdn\">"
                                   "<link rel=dns-prefetch href=//dns><link rel=icon href=i.ico>",
         {"H s.css", "H i.ico"}},
        {"what is not a link", "<a href=\"javascript:void(0)\"><img src=\"data:image/gif;base64,R0lGOD/lh==\">"
                               "<a href=blob:http://h/1><a href=about:blank><a href=\"tel:+1.555\"><a href=\"\">"
                               "<a href=\"x/top.Window.y\"><a href=\"=\"><a href=true><a href>",
         {}},
        {"mail and other web schemes stay", "<a href=\"mailto:a@b.c\"><a href=ftp://h/f.zip><a href=HTTPS://H/x>",
         {"H mailto:a@b.c", "H ftp://h/f.zip", "H HTTPS://H/x"}},
        {"openWin and other calls", "<a href=\"javascript:openWin('page.html','w')\">"
                                    "<a href=\"javascript:popUp(&quot;big/1.jpg&quot;)\">"
                                    "<a href=\"javascript:alert('Hello there')\"><a href=\"javascript:go(x)\">",
         {"H page.html", "H big/1.jpg"}},
        {"a quote never closed keeps what comes before the markup", "<a href=\"x.html>text</a> <b class=\">",
         {"H x.html"}},
        {"a lone < or > is part of the address", "<a href=\"q&#x2F;x&lt;.zip\"><a href=\"a&gt;b.zip\">",
         {"H q/x<.zip", "H a>b.zip"}},
        {"text, comments and inert markup name nothing",
         "<p>see a href=/t.zip</p><!-- <a href=c.zip> --><template><img src=t.png></template>"
         "<textarea><a href=ta.zip></textarea><title><a href=ti.zip></title><a href=after.zip>",
         {"H after.zip"}},
        {"the end of a page inside a tag", "<a href=/ok.zip><a href=\"/cut.zip", {"H /ok.zip"}},
    };
    // EXPECT_EQ only records a failure, so every row is checked even after one fails.
    for (const Case &c : cases)
        EXPECT_EQ(found(c.page), c.links) << c.name;
}

TEST(PageLinks, ScriptsGiveOnlyTheirLocationsAndOpenWin) {
    const std::string page =
        "<script>location = \"/moved.html\"; window.location.href='/b.html'; location.replace(\"/c.html\");"
        "document.location.assign('\\/d\\u002Fe.html'); if (location == \"/no.html\") {}"
        "var s = \"<a href=\\\"../json.html\\\">\"; openWin( \"w.html\", 'x');</script>"
        "<script type=\"application/json\">{\"a\": \"<a href=\\\"../a.html\\\">\", \"location\": \"/j.html\"}</script>"
        "<script type=application/ld+json>{\"url\": \"location='/ld.html'\"}</script>"
        "<script type=text/template><a href=\"/tpl.zip\"></script>"
        "<button onclick=\"location.href='/click.html'\">";
    // Expected in page order: the script's four locations, then openWin's argument as an href,
    // then the handler's location.
    EXPECT_EQ(found(page), (Links{"L /moved.html", "L /b.html", "L /c.html", "L /d/e.html", "H w.html",
                                 "L /click.html"}));
    // Without redirects, only openWin is left.
    EXPECT_EQ(found(page, false, false), Links{"H w.html"});
}

TEST(PageLinks, ModernMarkupFindsEachPlaceAndQuoting) {
    // Rows for the modern-markup pass: srcset, data-src, data-srcset, poster, source, style url(),
    // @import and og: meta properties give candidates. Attribute names that merely end like these,
    // url( in scripts or prose, unbalanced url( and unclosed quotes give none.
    const Case cases[] = {
        {"srcset with descriptors", R"(<img src="s.jpg" srcset="a.jpg 1x, b.jpg 2x,c.jpg">)",
         {"S s.jpg", "S a.jpg", "S b.jpg", "S c.jpg"}},
        {"srcset widths, single quotes", "<img srcset='w/320.jpg 320w,\n  w/640.jpg 640w'>",
         {"S w/320.jpg", "S w/640.jpg"}},
        // A comma inside a URL stays; one that ends the URL ends the candidate.
        {"srcset commas", R"(<img srcset="x,y.jpg 1x, z.jpg,, q.jpg">)", {"S x,y.jpg", "S z.jpg", "S q.jpg"}},
        {"lazy loading", R"(<img data-src=lazy/big.png data-srcset="l1.webp 1x, l2.webp 2x">)",
         {"S lazy/big.png", "S l1.webp", "S l2.webp"}},
        {"source in picture, video and audio",
         R"(<picture><source srcset="p.avif" type="image/avif"><source src='v.mp4'></picture><audio><SOURCE SRC=a.ogg></audio>)",
         {"S p.avif", "S v.mp4", "S a.ogg"}},
        {"poster", R"(<video poster="frame.jpg" src="clip.webm">)", {"S frame.jpg", "S clip.webm"}},
        {"css url in style attribute and block",
         "<div style=\"background:url(bg.png)\"></div><style>.a{background-image:url( 'c/d.gif' )}"
         ".b{background:URL(\"e.svg\")} /* url(no.png) */ @import \"more.css\";</style>",
         {"S bg.png", "S c/d.gif", "S e.svg", "S more.css"}},
        {"open graph",
         R"(<meta property="og:image" content="https://cdn.example/og.jpg"><meta content="v.mp4" property="og:video:url"><meta name="description" content="not.jpg">)",
         {"S https://cdn.example/og.jpg", "S v.mp4"}},
        {"entities", R"(<img data-src="x.php?a=1&amp;b=2">)", {"S x.php?a=1&b=2"}},
        {"url( outside style sheets is no link",
         "<script>const u = new URL(target, base); x.style='url(s.png)'</script><p>url(prose.png)</p>"
         "<style>.a{width:calc(100% - 2px)} .b{x:myurl(no.png)}</style>",
         {}},
        {"attribute names that only end alike", R"(<img xsrcset="n.jpg" mysrc="m.jpg" data-srcs="o.jpg">)", {}},
        {"unbalanced url(", "<div style=\"background:url(never.png\"></div>", {}},
        {"quote never closed", "<img srcset=\"a.jpg 1x, b.jpg", {}},
        {"empty", "", {}},
    };
    // Modern markup on; Locations keeps its default of true.
    for (const Case &c : cases)
        EXPECT_EQ(found(c.page, true), c.links) << c.name;
}

TEST(PageLinks, ALinkedStyleSheetGivesItsUrlsAndItsImportsAsSheets) {
    // FindStyleSheetLinks reads a whole style sheet rather than a page, and the loop below
    // requires every result to be MarkSrc.
    TPageLinks out;
    // The sheet holds two imports in different cases, a comment hiding a url and an import, a
    // data: url, a CSS escape and a url() inside a quoted string. The escape \66 followed by a
    // blank is CSS's hex escape for 'f', the blank closing it, hence font.woff2.
    FindStyleSheetLinks(
        "@import url(a.css) screen; @IMPORT 'b.css'; /* url(c.png) @import 'no.css'; */\n"
        ".x { background: url( \"d/e.png\" ) } .y { background: url(data:image/png;base64,AA) }\n"
        "@font-face { src: url(\\66 ont.woff2) format('woff2') } .z { content: 'url(no.png)' }",
        out);
    std::vector<std::string> links, sheets;
    for (const TPageLink &link : out.Links) {
        EXPECT_EQ(link.Kind, MarkSrc);
        links.emplace_back(link.Value);
    }
    for (std::string_view sheet : out.StyleSheets)
        sheets.emplace_back(sheet);
    // Links come in source order, imports included.
    EXPECT_EQ(links, (Links{"a.css", "b.css", "d/e.png", "font.woff2"}));
    // StyleSheets holds the imports alone, a.css then b.css, whether written with url() or quoted,
    // in either letter case.
    EXPECT_EQ(sheets, (Links{"a.css", "b.css"}));
    // The sheets are the very entries of the links, which is how a reader tells them apart.
    EXPECT_TRUE(IsStyleSheetOf(out.Links[1], out.StyleSheets[1]));
    EXPECT_FALSE(IsStyleSheetOf(out.Links[2], out.StyleSheets[1]));
}

// Hostile pages stay linear: a million candidates, one endless value, a million unclosed
// url( and quotes that never close.
TEST(PageLinks, HostilePagesAreReadInOnePass) {
    // A srcset of a million candidates "aN.jpg 1x," with a trailing comma. Exactly 1000000 results
    // means the empty tail after the last comma adds none.
    std::string million = "<img srcset=\"";
    for (int i = 0; i < 1000000; ++i)
        million += "a" + std::to_string(i % 10) + ".jpg 1x,";
    million += "\">";
    EXPECT_EQ(found(million, true).size(), 1000000u);

    // Four more pages: a 20-million-byte srcset value with no blank or comma, and a
    // 20-million-byte href of bare ampersands. Then a style block that never ends, holding 500000
    // unclosed "url(x", and 500000 img tags whose srcset quotes never close.
    const std::string pages[] = {"<img srcset=\"" + std::string(20'000'000, 'x') + "\">",
                                 "<a href=\"" + std::string(20'000'000, '&') + "\">",
                                 "<style>" + [] {
                                     std::string p;
                                     for (int i = 0; i < 500000; ++i)
                                         p += "url(x";
                                     return p;
                                 }(),
                                 [] {
                                     std::string p;
                                     for (int i = 0; i < 500000; ++i)
                                         p += "<img srcset=\"a ";
                                     return p;
                                 }()};
    // Each found string is kind letter, blank and value, so the bound 32002 leaves at most 32000
    // bytes for the value itself. What else these pages give is not checked.
    for (const std::string &page : pages)
        for (const std::string &link : found(page, true))
            EXPECT_LE(link.size(), 32002u); // no candidate longer than an address may be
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

// Scans the local server's root with the given modern-markup setting. It returns each reported
// link as "URL kind", where kind is the HrefOrSrc character the callback receives.
std::set<std::string> linksOf(bool Modern, const LocalServer &Server) {
    THttpScan scan;
    TCrawlOptions options;
    options.ModernMarkup = Modern;
    scan.setCrawlOptions(options);
    scan.setDepthSearchLevel(1);
    std::set<std::string> links;
    // The set means a link reported twice counts once and the order of reports does not matter.
    // Only Url and HrefOrSrc are kept from the callback.
    scan.OnLinkFound = [&](THttpScan &, const std::string &Url, const std::string &, const std::string &,
                           const std::string &, const std::string &, const std::string &, const std::string &,
                           const std::string &, int, std::string &, char HrefOrSrc, int,
                           bool &) { links.insert(Url + " " + HrefOrSrc); };
    ScanRecorder rec(scan);
    // Start must accept the address, and the recorder must see the scan end before the set is
    // returned.
    EXPECT_TRUE(scan.Start(Server.url("/")));
    EXPECT_TRUE(rec.waitEnd());
    return links;
}

TEST(PageLinks, AGalleryGivesEveryImageWithModernMarkupOnAndTheClassicLinksWithItOff) {
    LocalServer server;
    // The page served is Gallery with BASE replaced by the server's absolute /gallery/ address, 4
    // being the length of "BASE". Relative links therefore resolve under /gallery/.
    server.server().Get("/", [&server](const httplib::Request &, httplib::Response &res) {
        std::string page = Gallery;
        page.replace(page.find("BASE"), 4, server.url("/gallery/"));
        res.set_content(page, "text/html");
    });
    server.start();
    const std::string base = server.url("/gallery/");
    // The base address is reported as a link of its own, with a blank for its kind; every
    // src counts, also that of a <source>.
    const std::set<std::string> classic{base + "  ", base + "index2.html H", base + "thumbs/t1.jpg S",
                                        base + "thumbs/t3.jpg S", base + "media/clip.mp4 S"};
    // Modern markup off gives the base, the href and three src values. thumbs/t3.jpg comes from
    // the img inside picture, and media/clip.mp4 from the source inside video.
    EXPECT_EQ(linksOf(false, server), classic);

    // Modern markup on adds seven full-size images to the classic set. They come from srcset,
    // data-src, a source srcset, poster, a style attribute and a style block.
    std::set<std::string> modern = classic;
    for (const char *image : {"full/one.jpg", "full/one-3x.jpg", "full/two.jpg", "full/three.webp",
                              "full/poster.jpg", "full/four.png", "full/five.gif"})
        modern.insert(base + image + " S");
    // The og:image content /og/cover.jpg starts at the host's root, so the base's /gallery/ does
    // not apply to it.
    modern.insert(server.url("/og/cover.jpg") + " S");
    EXPECT_EQ(linksOf(true, server), modern);
}

} // namespace
