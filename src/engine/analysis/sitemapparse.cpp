#include "engine/analysis/sitemapparse.h"

#include <zlib.h>

#include <algorithm>

namespace {

char lower(char C) {
    return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
}

std::size_t findNoCase(std::string_view Text, std::string_view Lower, std::size_t From) {
    if (From >= Text.size())
        return std::string_view::npos;
    const auto it = std::search(Text.begin() + static_cast<std::ptrdiff_t>(From), Text.end(), Lower.begin(),
                                Lower.end(), [](char a, char b) { return lower(a) == b; });
    return it == Text.end() ? std::string_view::npos : static_cast<std::size_t>(it - Text.begin());
}

bool isSpace(char C) {
    return C == ' ' || C == '\t' || C == '\r' || C == '\n';
}

std::string_view trimmed(std::string_view Text) {
    while (!Text.empty() && isSpace(Text.front()))
        Text.remove_prefix(1);
    while (!Text.empty() && isSpace(Text.back()))
        Text.remove_suffix(1);
    return Text;
}

std::string decoded(std::string_view Text) {
    Text = trimmed(Text);
    if (Text.substr(0, 9) == "<![CDATA[") {
        Text.remove_prefix(9);
        const std::size_t end = Text.find("]]>");
        return std::string(trimmed(Text.substr(0, end)));
    }
    std::string out;
    out.reserve(Text.size());
    static constexpr std::pair<std::string_view, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    for (std::size_t i = 0; i < Text.size(); ++i) {
        bool replaced = false;
        if (Text[i] == '&')
            for (const auto &[name, c] : entities)
                if (Text.substr(i, name.size()) == name) {
                    out += c;
                    i += name.size() - 1;
                    replaced = true;
                    break;
                }
        if (!replaced)
            out += Text[i];
    }
    return out;
}

} // namespace

TSitemapContent ParseSitemap(std::string_view Xml) {
    TSitemapContent content;
    const std::size_t index = findNoCase(Xml, "<sitemapindex", 0);
    const std::size_t urlset = findNoCase(Xml, "<urlset", 0);
    if (index == std::string_view::npos && urlset == std::string_view::npos)
        return content;
    content.Index = index < urlset;
    std::size_t at = 0;
    for (;;) {
        const std::size_t open = findNoCase(Xml, "<loc>", at);
        if (open == std::string_view::npos)
            break;
        const std::size_t close = findNoCase(Xml, "</loc>", open + 5);
        if (close == std::string_view::npos)
            break;
        at = close + 6;
        std::string url = decoded(Xml.substr(open + 5, close - open - 5));
        if (url.empty())
            continue;
        if (content.Urls.size() >= MaxSitemapUrls) {
            content.Truncated = true;
            break;
        }
        content.Urls.push_back(std::move(url));
    }
    return content;
}

std::vector<std::string> RobotsSitemaps(std::string_view RobotsTxt) {
    std::vector<std::string> urls;
    std::size_t start = 0;
    while (start < RobotsTxt.size()) {
        std::size_t end = RobotsTxt.find('\n', start);
        if (end == std::string_view::npos)
            end = RobotsTxt.size();
        std::string_view line = RobotsTxt.substr(start, end - start);
        start = end + 1;
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        line = trimmed(line);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos ||
            findNoCase(trimmed(line.substr(0, colon)), "sitemap", 0) != 0 ||
            trimmed(line.substr(0, colon)).size() != 7)
            continue;
        const std::string_view url = trimmed(line.substr(colon + 1));
        if (!url.empty() && urls.size() < MaxSitemapUrls)
            urls.emplace_back(url);
    }
    return urls;
}

bool LooksGzipped(std::string_view Data) {
    return Data.size() >= 2 && static_cast<unsigned char>(Data[0]) == 0x1f &&
           static_cast<unsigned char>(Data[1]) == 0x8b;
}

std::string Gunzip(std::string_view Data, std::size_t Limit, std::string &Out) {
    Out.clear();
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return "the gzip data could not be unpacked";
    struct End {
        z_stream &s;
        ~End() { inflateEnd(&s); }
    } end{stream};
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Data.data()));
    stream.avail_in = static_cast<uInt>(std::min<std::size_t>(Data.size(), 0xFFFFFFFFu));
    char buffer[64 * 1024];
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        const int result = inflate(&stream, Z_NO_FLUSH);
        const std::size_t got = sizeof buffer - stream.avail_out;
        if (Out.size() + got > Limit) {
            Out.append(buffer, Limit - Out.size());
            return "larger than " + std::to_string(Limit / (1024 * 1024)) + " MB unpacked";
        }
        Out.append(buffer, got);
        if (result == Z_STREAM_END)
            return {};
        if (result == Z_BUF_ERROR && got == 0)
            return stream.avail_in == 0 ? "the gzip data ends too early" : "the gzip data is damaged";
        if (result != Z_OK && result != Z_BUF_ERROR)
            return "the gzip data is damaged";
    }
}
