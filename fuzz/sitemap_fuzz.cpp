// The sitemap readers over arbitrary bytes: sitemaps and sitemap indexes, the Sitemap
// lines of robots.txt, and gzip data unpacked to a bound (a gzip bomb stops there).
#include "engine/analysis/sitemapparse.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
    const std::string_view input(reinterpret_cast<const char *>(Data), Size);
    const TSitemapContent content = ParseSitemap(input);
    if (content.Urls.size() > MaxSitemapUrls)
        std::abort();
    for (const std::string &url : content.Urls)
        if (url.empty() || url.size() > Size)
            std::abort();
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
