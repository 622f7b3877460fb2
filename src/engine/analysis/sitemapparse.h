#pragma once

#include "engine/analysis/gzipstream.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Pure readers of the sitemap formats (sitemaps.org): bytes in, URLs out.

// Most URLs one sitemap file may list, and most bytes it may take, as fetched and again
// once unpacked.
constexpr std::size_t MaxSitemapUrls = 50000;
constexpr std::size_t MaxSitemapBytes = 50 * 1024 * 1024;
// A <loc> longer than this is no URL (as a link value of that length on a page is none).
constexpr std::size_t MaxSitemapLocBytes = 32000;

// Reads the <loc> values of a sitemap (<urlset>) or sitemap index (<sitemapindex>) piece
// by piece, as its bytes arrive, with CDATA and the five XML entities understood. What
// it keeps between pieces is at most an unfinished <loc>, never the text read before.
// The root element that comes first tells which of the two the file is; a <loc> before
// it, or text with neither, gives no URL.
class TSitemapParser {
public:
    // Reads the next piece; the URLs whose </loc> it holds are appended to Urls.
    void Feed(std::string_view Piece, std::vector<std::string> &Urls);

    // A root element has been read: Index() tells which.
    bool Known() const { return m_state != State::Root; }
    bool Index() const { return m_index; }
    // More than MaxSitemapUrls were listed: the rest is not read.
    bool Truncated() const { return m_state == State::Full; }

private:
    enum class State { Root, Between, InLoc, SkipLoc, Full };
    std::string m_carry;        // the end of the last piece that a later one may complete
    std::size_t m_searched = 0; // in InLoc and SkipLoc: bytes of m_carry known to hold no </loc>
    std::size_t m_count = 0;
    State m_state = State::Root;
    bool m_index = false;
};

struct TSitemapContent {
    bool Index = false;            // a sitemap index: Urls are further sitemaps
    std::vector<std::string> Urls; // the <loc> values, entities decoded, trimmed
    bool Truncated = false;        // more than MaxSitemapUrls were listed; the rest dropped
};

// TSitemapParser over a whole file at once.
TSitemapContent ParseSitemap(std::string_view Xml);

// A sitemap file as it arrives from the server: plain or gzip (told by its first two
// bytes, unpacked as it arrives), at most Limit bytes as fetched and again once unpacked,
// parsed by TSitemapParser.
class TSitemapStream {
public:
    explicit TSitemapStream(std::size_t Limit = MaxSitemapBytes);
    ~TSitemapStream();
    TSitemapStream(const TSitemapStream &) = delete;
    TSitemapStream &operator=(const TSitemapStream &) = delete;

    // Reads the next bytes as fetched; the URLs they complete are appended to Urls.
    // Returns an empty text while reading may go on, else why it ends here ("larger than
    // 50 MB", "larger than 50 MB unpacked" with the default Limit, "the gzip data is damaged", "it lists more
    // than 50000 URLs"): what came before stays read, later bytes are ignored.
    std::string Feed(std::string_view Bytes, std::vector<std::string> &Urls);
    // The file is over: returns why it was not whole (gzip data that ends too early), or
    // the failure Feed gave; else an empty text.
    std::string Finish(std::vector<std::string> &Urls);

    const TSitemapParser &Parser() const { return m_parser; }
    std::size_t Fetched() const { return m_fetched; }

private:
    void read(std::string_view Bytes, std::vector<std::string> &Urls);

    TSitemapParser m_parser;
    std::unique_ptr<TGunzipStream> m_gunzip;
    std::string m_first; // a first byte, kept until the second tells whether it is gzip
    std::size_t m_limit;
    std::size_t m_fetched = 0;
    std::string m_failure;
    bool m_started = false;
};

// The URLs of the "Sitemap:" lines of a robots.txt (the field name in any letter case).
std::vector<std::string> RobotsSitemaps(std::string_view RobotsTxt);
