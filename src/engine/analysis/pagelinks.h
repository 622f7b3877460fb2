#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

// The candidate links of a page, found as a browser reads the page: from the attributes
// of its tags (href, src, background, an object's data, an option's value, the page's base
// address), from the scripts' location assignments and openWin calls (in script blocks
// and event attributes), and, with modern markup, from srcset lists, lazy-loading
// attributes, poster, og:image / og:video meta tags and the url(...) of style attributes
// and <style> blocks. Text, comments, data blocks (<script type="application/json"> and
// the like) and <template> content name no link. A pure function over a buffer: bytes in,
// candidates out, in page order.

struct TPageLinkOptions {
    bool Locations = true;     // the location forms of scripts count (redirects allowed)
    bool ModernMarkup = false; // the links of modern markup count
};

struct TPageLink {
    char Kind;              // MarkHref, MarkValue, MarkSrc, MarkBase or MarkLocation
    std::string_view Value; // cleaned, not yet resolved
};

struct TPageLinks {
    std::vector<TPageLink> Links;
    // The style sheets the page links (<link rel=stylesheet>, @import of its <style>
    // blocks), with modern markup only, as written: they are also among Links, in the
    // same order and as the very same views (IsStyleSheetOf tells them apart there).
    std::vector<std::string_view> StyleSheets;
    // Anchors, frames, options and applets begun.
    int AreaStarts = 0;
    // Values that are not a piece of the page (decoded ones) live here.
    std::deque<std::string> Storage;
    void Clear();
};

// Whether Link is the style sheet Sheet names: the same view, not merely the same text
// (a page may name a sheet in a plain link too).
inline bool IsStyleSheetOf(const TPageLink &Link, std::string_view Sheet) {
    return Link.Value.data() == Sheet.data() && Link.Value.size() == Sheet.size();
}

// Out's views point into Page and into Out.Storage.
void FindPageLinks(std::string_view Page, const TPageLinkOptions &Options, TPageLinks &Out);

// The links of a linked style sheet, cleaned as a page's are: every url(...) and @import
// in Links (kind MarkSrc), the @imports also in StyleSheets. Out's views point into Css
// and into Out.Storage.
void FindStyleSheetLinks(std::string_view Css, TPageLinks &Out);
