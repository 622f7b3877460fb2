#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Pure readers of the sitemap formats (sitemaps.org): bytes in, URLs out.

// Most URLs one sitemap file may list, and most bytes it may take once unpacked.
constexpr std::size_t MaxSitemapUrls = 50000;
constexpr std::size_t MaxSitemapBytes = 50 * 1024 * 1024;

struct TSitemapContent {
    bool Index = false;            // a sitemap index: Urls are further sitemaps
    std::vector<std::string> Urls; // the <loc> values, entities decoded, trimmed
    bool Truncated = false;        // more than MaxSitemapUrls were listed; the rest dropped
};

// The <loc> values of a sitemap (<urlset>) or sitemap index (<sitemapindex>), CDATA and
// the five XML entities understood. Text that is not a sitemap gives no URL.
TSitemapContent ParseSitemap(std::string_view Xml);

// The URLs of the "Sitemap:" lines of a robots.txt (the field name in any letter case).
std::vector<std::string> RobotsSitemaps(std::string_view RobotsTxt);

// True when Data starts like a gzip file.
bool LooksGzipped(std::string_view Data);

// Unpacks gzip Data into Out, at most Limit bytes. Returns an empty text on success, else
// why it failed ("larger than ... unpacked" when Limit was reached: Out then holds the
// first Limit bytes).
std::string Gunzip(std::string_view Data, std::size_t Limit, std::string &Out);
