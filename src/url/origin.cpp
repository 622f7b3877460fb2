#include "url/origin.h"

#include "url/asciitext.h"
#include "url/urlsplit.h"

#include <arpa/inet.h>

#include <array>

namespace {

std::string lowerCase(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        c = AsciiLower(c);
    return out;
}

long defaultPort(std::string_view scheme) {
    if (scheme == "http")
        return 80;
    if (scheme == "https")
        return 443;
    if (scheme == "ftp")
        return 21;
    return 0;
}

// Port text after the host: digits only (leading zeros allowed), at most 65535; an
// empty text keeps the default.
bool readPort(std::string_view text, long &port) {
    if (text.empty())
        return true;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
        if (value > 65535)
            return false;
    }
    port = value;
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = AsciiLower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// "%41" becomes "A"; a "%" without two hex digits after it stays as it is.
std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Characters libcurl refuses in a host name (after decoding), control characters too;
// it keeps a "%" that starts no escape, and DEL.
constexpr std::array<bool, 256> hostRefusals = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c)
        table[c] = true;
    for (char c : std::string_view(" /:#?!@{}[]\\$'\"^`*<>=;,+&()"))
        table[static_cast<unsigned char>(c)] = true;
    return table;
}();

// An IPv6 literal in brackets, written short when that is shorter; nothing when it is no
// IPv6 address. A zone ("%25eth0") is left out, as libcurl keeps it apart from the host.
std::optional<std::string> ipv6Host(std::string_view literal) {
    std::string address(literal.substr(1, literal.size() - 2));
    if (const std::size_t percent = address.find('%'); percent != std::string::npos) {
        // A zone: "%25" (or a bare "%") and one to fifteen unreserved characters ("%25" alone
        // names the zone "25").
        std::string_view zone = std::string_view(address).substr(percent + 1);
        if (zone.starts_with("25") && zone.size() > 2)
            zone.remove_prefix(2);
        if (zone.empty() || zone.size() > 15 ||
            zone.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~") !=
                std::string_view::npos)
            return std::nullopt;
        address.resize(percent);
    }
    // inet_pton stops at a NUL, so the text is checked to hold only what addresses use.
    if (address.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos)
        return std::nullopt;
    in6_addr binary{};
    char text[INET6_ADDRSTRLEN];
    if (inet_pton(AF_INET6, address.c_str(), &binary) != 1 ||
        inet_ntop(AF_INET6, &binary, text, sizeof text) == nullptr)
        return std::nullopt;
    // libcurl writes the short form only where it is shorter than the text as written.
    const std::string_view shortForm(text);
    return "[" + (shortForm.size() < address.size() ? std::string(shortForm) : lowerCase(address)) + "]";
}

// A host name as written in one of the IPv4 number forms becomes four decimal numbers;
// any other is decoded and lowered.
std::optional<std::string> nameHost(std::string_view written) {
    const std::string text(written);
    in_addr binary{};
    char address[INET_ADDRSTRLEN];
    // inet_aton reads up to a NUL or a blank, so the text is checked to hold only what
    // the number forms use.
    const bool numberForm = text.front() >= '0' && text.front() <= '9' &&
                            text.find_first_not_of("0123456789abcdefABCDEFxX.") == std::string::npos;
    if (numberForm && inet_aton(text.c_str(), &binary) != 0 &&
        inet_ntop(AF_INET, &binary, address, sizeof address) != nullptr)
        return std::string(address);
    const std::string host = percentDecoded(written);
    if (host.empty())
        return std::nullopt;
    for (char c : host)
        if (hostRefusals[static_cast<unsigned char>(c)])
            return std::nullopt;
    return lowerCase(host);
}

} // namespace

std::optional<OriginText> OriginOf(std::string_view Url) {
    const UrlSplit split = SplitUrl(Url);
    const UrlAuthority &authority = split.Parts;
    // libcurl ends the user information at the first "@", the split at the last; with
    // two the readings differ, and such a URL has no origin.
    if (!split.HasScheme || !authority.HostShaped || authority.UserInfo.find('@') != std::string_view::npos)
        return std::nullopt;
    OriginText origin;
    origin.Scheme = lowerCase(split.Scheme);
    origin.Port = defaultPort(origin.Scheme);
    if (origin.Port == 0 || authority.Host.empty() || !readPort(authority.Port, origin.Port))
        return std::nullopt;
    const std::optional<std::string> host =
        authority.Host.front() == '[' ? ipv6Host(authority.Host) : nameHost(authority.Host);
    if (!host)
        return std::nullopt;
    origin.Host = *host;
    return origin;
}
