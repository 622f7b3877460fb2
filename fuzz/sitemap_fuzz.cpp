// The sitemap readers over arbitrary bytes: sitemaps and sitemap indexes, the Sitemap
// lines of robots.txt, and gzip data unpacked to a bound (a gzip bomb stops there). The
// readers take a file piece by piece as it arrives: cut into pieces of any sizes, the
// same bytes must give the same URLs and the same end as in one piece.
#include "engine/analysis/gzipstream.h"
#include "engine/analysis/sitemapparse.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Piece sizes from 1 to 64 bytes, drawn from the input itself so that a failure repeats.
class Pieces {
public:
    explicit Pieces(std::string_view Input) : m_state(0x9e3779b97f4a7c15ull ^ Input.size()) {
        for (std::size_t i = 0; i < Input.size() && i < 8; ++i)
            m_state = m_state * 31 + static_cast<unsigned char>(Input[i]);
    }
    std::size_t next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return 1 + static_cast<std::size_t>(m_state % 64);
    }

private:
    std::uint64_t m_state;
};

void checkParserInPieces(std::string_view Input, const TSitemapContent &Whole) {
    TSitemapParser parser;
    std::vector<std::string> urls;
    Pieces pieces(Input);
    for (std::size_t at = 0; at < Input.size();) {
        const std::size_t n = std::min(pieces.next(), Input.size() - at);
        parser.Feed(Input.substr(at, n), urls);
        at += n;
    }
    if (urls != Whole.Urls || parser.Truncated() != Whole.Truncated ||
        (parser.Known() && parser.Index()) != Whole.Index)
        std::abort();
}

// Bounds of 1 MB rather than 50 keep a run quick, and reach the bound more often.
constexpr std::size_t StreamLimit = 1024 * 1024;

void checkStreamInPieces(std::string_view Input) {
    TSitemapStream whole(StreamLimit);
    std::vector<std::string> wholeUrls;
    std::string wholeEnd = whole.Feed(Input, wholeUrls);
    if (wholeEnd.empty())
        wholeEnd = whole.Finish(wholeUrls);

    TSitemapStream stream(StreamLimit);
    std::vector<std::string> urls;
    std::string end;
    Pieces pieces(Input);
    for (std::size_t at = 0; at < Input.size() && end.empty();) {
        const std::size_t n = std::min(pieces.next(), Input.size() - at);
        end = stream.Feed(Input.substr(at, n), urls);
        at += n;
    }
    if (end.empty())
        end = stream.Finish(urls);
    if (urls != wholeUrls || end != wholeEnd || urls.size() > MaxSitemapUrls)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
    const std::string_view input(reinterpret_cast<const char *>(Data), Size);
    const TSitemapContent content = ParseSitemap(input);
    if (content.Urls.size() > MaxSitemapUrls)
        std::abort();
    for (const std::string &url : content.Urls)
        if (url.empty() || url.size() > Size || url.size() > MaxSitemapLocBytes)
            std::abort();
    checkParserInPieces(input, content);
    checkStreamInPieces(input);
    for (const std::string &url : RobotsSitemaps(input))
        if (url.empty() || url.find('\n') != std::string::npos)
            std::abort();
    constexpr std::size_t limit = 1024 * 1024;
    std::string out;
    const std::string failure = Gunzip(input, limit, out);
    if (out.size() > limit || (failure.empty() && !LooksGzipped(input)))
        std::abort();
    if (!failure.empty() && failure.find("larger than") == 0 && out.size() != limit)
        std::abort();
    ParseSitemap(out);
    return 0;
}
