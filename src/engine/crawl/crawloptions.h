#pragma once

#include <memory>

struct CookieJar;

// Per-site crawl settings beyond the classic ones. All of them are off by default, so an
// engine that is never given any crawls exactly as it always did.
struct TCrawlOptions {
    // Cookies sent with page fetches, each to the domains it belongs to.
    std::shared_ptr<const CookieJar> Cookies;
    // Also find links in srcset lists, lazy-loading attributes, <source>, poster, CSS
    // url(...) and og:image / og:video meta tags.
    bool ModernMarkup = false;
    // Milliseconds between the start of two requests to the same host; 0: none.
    int DelayMs = 0;
    // Stop once this many pages were received; 0: no limit.
    int MaxPages = 0;
    // Stop once the scan has run this many minutes; 0: no limit.
    int MaxMinutes = 0;
    // Read the sitemaps named by robots.txt and /sitemap.xml, and crawl the pages they list.
    bool Sitemaps = false;
    // Report links to web page parts (scripts, style sheets, fonts, icons: IsWebPagePart)
    // while the type filter is off; when it is on, it decides for them as for any type.
    // They are never fetched as pages either way.
    bool WebPageParts = false;
    // Run each page's scripts in a headless browser and read the links of the document
    // they leave (and the files they request) instead of the page as fetched.
    bool RenderPages = false;
    // Pages rendered at once (1 to 6).
    int RenderTabs = 2;
    // The longest wait, in milliseconds, for a rendered page's load and quiet network; the
    // fetch time-out when that is shorter.
    int RenderWaitMs = 10000;
};
