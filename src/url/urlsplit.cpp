/*
 * Splits URL text into pieces of that text. SplitUrl takes the scheme up to the first "://" and
 * the authority up to the next "/", "?" or "#". It hands the authority to SplitAuthority, which
 * separates user information, host and port. The path runs to the first "?" or "#". TakeUserInfo
 * uses the split to cut the user information and its "@" out of a URL in place.
 */
#include "url/urlsplit.h"

#include "url/asciitext.h"

#include <algorithm>

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Index of the first "://" in Text, npos when none.
std::size_t schemeMark(std::string_view text) {
    for (std::size_t colon = text.find(':'); colon != npos; colon = text.find(':', colon + 1))
        if (text.substr(colon, 3) == "://")
            return colon;
    return npos;
}

} // namespace

UrlAuthority SplitAuthority(std::string_view Authority) {
    UrlAuthority parts;
    std::string_view hostPort = Authority;
    // The last "@" ends the user information: "u@v@h" gives "u@v" and host "h". The first ":" in
    // it parts name from password.
    const std::size_t at = Authority.rfind('@');
    if (at != npos) {
        parts.HasUserInfo = true;
        parts.UserInfo = Authority.substr(0, at);
        const std::size_t colon = parts.UserInfo.find(':');
        parts.UserName = parts.UserInfo.substr(0, colon);
        if (colon != npos)
            parts.Password = parts.UserInfo.substr(colon + 1);
        hostPort = Authority.substr(at + 1);
    }
    std::size_t hostEnd;
    if (!hostPort.empty() && hostPort.front() == '[') {
        const std::size_t close = hostPort.find(']');
        hostEnd = close == npos ? hostPort.size() : close + 1;
        // "[::1]x" is not host-shaped: the "]" must end the text or be followed by ":".
        parts.HostShaped = close != npos && (hostEnd == hostPort.size() || hostPort[hostEnd] == ':');
    } else {
        hostEnd = std::min(hostPort.find(':'), hostPort.size());
    }
    parts.Host = hostPort.substr(0, hostEnd);
    if (hostEnd < hostPort.size()) {
        parts.HasPort = true;
        parts.Port = hostPort.substr(hostEnd + 1);
    }
    return parts;
}

UrlSplit SplitUrl(std::string_view Text) {
    UrlSplit split;
    std::size_t pathStart = 0;
    std::size_t authorityStart = 0;
    if (const std::size_t mark = schemeMark(Text); mark != npos) {
        split.HasScheme = true;
        split.Scheme = Text.substr(0, mark);
        authorityStart = mark + 3;
        pathStart = std::min(FindAnyOf(Text, authorityStart, '/', '?', '#'), Text.size());
        split.Authority = Text.substr(authorityStart, pathStart - authorityStart);
        split.Parts = SplitAuthority(split.Authority);
    }
    // Without a scheme, pathStart is 0, so the path starts at the text's beginning.
    const std::size_t extraStart = std::min(FindAnyOf(Text, pathStart, '?', '#', '?'), Text.size());
    split.Path = Text.substr(pathStart, extraStart - pathStart);
    split.Extra = Text.substr(extraStart);

    if (!split.HasScheme) {
        split.AfterHost = Text;
    } else {
        // A path begins with the "/" that ends the authority; without one, the first "/"
        // lies in the extra part, if anywhere.
        const std::size_t slash = split.Path.empty() ? Text.find('/', extraStart) : pathStart;
        split.HostAndPort = Text.substr(authorityStart, std::min(slash, Text.size()) - authorityStart);
        if (slash != npos)
            split.AfterHost = Text.substr(slash + 1);
    }
    return split;
}

bool TakeUserInfo(std::string &Url, std::string *UserName, std::string *Password) {
    if (Url.find('@') == npos)
        return false; // the common case, and a cheap one: most URLs have no "@" at all
    const UrlSplit split = SplitUrl(Url);
    if (!split.HasScheme || !split.Parts.HasUserInfo)
        return false;
    if (UserName)
        UserName->assign(split.Parts.UserName);
    if (Password)
        Password->assign(split.Parts.Password);
    // Authority points into Url, so its offset locates the user information; the extra one erases
    // the "@".
    const std::size_t start = static_cast<std::size_t>(split.Authority.data() - Url.data());
    Url.erase(start, split.Parts.UserInfo.size() + 1);
    return true;
}
