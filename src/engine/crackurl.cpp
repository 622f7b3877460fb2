/*
 * Splits and resolves absolute http, https and ftp URLs, working on string_view pieces of the
 * input until results are copied out. splitUrl cuts a URL into scheme, authority, path and the
 * rest, and splitAuthority takes user, password, host and port from the authority.
 * TCrackUrl::Crack copies these into its fields and derives the engine's folder-style Path and
 * LocalPath. CombineUrl resolves a relative reference against a base with splitReference and
 * removeDotSegments, and keeps the result only if Crack accepts it.
 */
#include "engine/crackurl.h"

#include <algorithm>
#include <string_view>

namespace {

// The pieces of an absolute hierarchical URL, as views into the text it was split from.
struct UrlParts {
    std::string_view scheme;
    std::string_view authority; // userinfo@host:port, as written
    std::string_view path;      // up to, not including, "?" or "#"
    std::string_view extra;     // from the first "?" or "#" on
};

// Longest scheme name the splitter accepts; a longer one is not a URL it knows.
constexpr std::size_t maxSchemeLength = 20;

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isControl(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}

// Length of an RFC 3986 scheme at the start of Text when a ":" follows it, else 0.
std::size_t schemeLength(std::string_view text) {
    if (text.empty() || !isAlpha(text[0]))
        return 0;
    std::size_t i = 1;
    while (i < text.size() &&
           (isAlpha(text[i]) || isDigit(text[i]) || text[i] == '+' || text[i] == '-' || text[i] == '.'))
        ++i;
    return (i < text.size() && text[i] == ':') ? i : 0;
}

// A return of 0 marks a scheme the splitter refuses; the number also becomes the port when none is
// written.
int defaultPort(std::string_view scheme) {
    if (equalsIgnoreCase(scheme, "http"))
        return 80;
    if (equalsIgnoreCase(scheme, "https"))
        return 443;
    if (equalsIgnoreCase(scheme, "ftp"))
        return 21;
    return 0;
}

// Splits "scheme://authority[path][?query|#fragment]" for the schemes the engine fetches.
// Control characters anywhere make the text unusable: they cannot travel in a request line.
bool splitUrl(std::string_view url, UrlParts &parts) {
    for (char c : url)
        if (isControl(c))
            return false;
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > maxSchemeLength)
        return false;
    parts.scheme = url.substr(0, colon);
    // schemeLength must end exactly at the first colon. So a name with a character other than
    // letters, digits, '+', '-' or '.' is refused, as is any scheme without a default port.
    if (schemeLength(url) != colon || defaultPort(parts.scheme) == 0)
        return false;
    if (url.substr(colon, 3) != "://")
        return false;
    const std::size_t authorityStart = colon + 3;
    std::size_t authorityEnd = url.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string_view::npos)
        authorityEnd = url.size();
    parts.authority = url.substr(authorityStart, authorityEnd - authorityStart);
    std::size_t extraStart = url.find_first_of("?#", authorityEnd);
    if (extraStart == std::string_view::npos)
        extraStart = url.size();
    parts.path = url.substr(authorityEnd, extraStart - authorityEnd);
    parts.extra = url.substr(extraStart);
    return true;
}

bool validHost(std::string_view host) {
    if (host.empty())
        return false;
    if (host.front() == '[') {
        // An IP literal: hex digits, colons and dots (for an embedded IPv4 address).
        if (host.size() < 3 || host.back() != ']')
            return false;
        for (char c : host.substr(1, host.size() - 2))
            if (!(isDigit(c) || (asciiLower(c) >= 'a' && asciiLower(c) <= 'f') || c == ':' || c == '.'))
                return false;
        return true;
    }
    // Any other host is accepted unless it holds a space or one of these characters.
    for (char c : host)
        if (c == ' ' || std::string_view("<>\"{}|\\^`[]").find(c) != std::string_view::npos)
            return false;
    return true;
}

// Port text as written after the host; empty means the scheme's default.
bool parsePort(std::string_view text, int &port) {
    if (text.empty())
        return true;
    int value = 0;
    for (char c : text) {
        if (!isDigit(c))
            return false;
        // The limit is checked after every digit, so value never overflows int. Leading zeros are
        // allowed: "0080" gives 80.
        value = value * 10 + (c - '0');
        if (value > 65535)
            return false;
    }
    if (value == 0)
        return false;
    port = value;
    return true;
}

struct Authority {
    std::string_view userName, password, host;
    int port = 0;
};

bool splitAuthority(std::string_view authority, int defaultPortNumber, Authority &out) {
    std::string_view hostPort = authority;
    // The last '@' ends the user info, so an earlier '@' stays in it; the first ':' of the user
    // info splits name from password.
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        hostPort = authority.substr(at + 1);
        const std::size_t colon = userInfo.find(':');
        out.userName = userInfo.substr(0, colon);
        if (colon != std::string_view::npos)
            out.password = userInfo.substr(colon + 1);
    }
    std::size_t hostEnd;
    if (!hostPort.empty() && hostPort.front() == '[') {
        const std::size_t close = hostPort.find(']');
        if (close == std::string_view::npos)
            return false;
        hostEnd = close + 1;
        // A bracketed host must be followed by nothing or by ':' and a port.
        if (hostEnd < hostPort.size() && hostPort[hostEnd] != ':')
            return false;
    } else {
        hostEnd = std::min(hostPort.find(':'), hostPort.size());
    }
    out.host = hostPort.substr(0, hostEnd);
    out.port = defaultPortNumber;
    // Example: "user@host:8080" gives host "host" and port text "8080". "host:" gives empty port
    // text, so the default port stays.
    const std::string_view portText = hostEnd < hostPort.size() ? hostPort.substr(hostEnd + 1) : "";
    return validHost(out.host) && parsePort(portText, out.port);
}

// RFC 3986, 5.2.4: resolves "." and ".." segments of an absolute path.
std::string removeDotSegments(std::string_view input) {
    std::string output;
    output.reserve(input.size());
    // Erases from the last '/' of output on, taking the last segment with its slash; output
    // without a '/' becomes empty.
    auto dropLastSegment = [&output] {
        const std::size_t slash = output.rfind('/');
        output.erase(slash == std::string::npos ? 0 : slash);
    };
    // Example: "/a/b/../c/./d" appends "/a" and "/b", "/../" drops "/b", "/./" is skipped, giving
    // "/a/c/d".
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            input.remove_prefix(2);
        } else if (input.starts_with("/./")) {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../")) {
            input.remove_prefix(3);
            dropLastSegment();
        } else if (input == "/..") {
            input = "/";
            dropLastSegment();
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            const std::size_t next = input.find('/', 1);
            const std::size_t length = next == std::string_view::npos ? input.size() : next;
            output.append(input.substr(0, length));
            input.remove_prefix(length);
        }
    }
    return output;
}

// A relative reference split as in RFC 3986, appendix B (it has no scheme).
struct ReferenceParts {
    bool hasAuthority = false, hasQuery = false, hasFragment = false;
    std::string_view authority, path, query, fragment;
};

ReferenceParts splitReference(std::string_view text) {
    ReferenceParts r;
    // The fragment is cut first, so a '?' after '#' belongs to the fragment.
    const std::size_t hash = text.find('#');
    if (hash != std::string_view::npos) {
        r.hasFragment = true;
        r.fragment = text.substr(hash + 1);
        text = text.substr(0, hash);
    }
    const std::size_t question = text.find('?');
    if (question != std::string_view::npos) {
        r.hasQuery = true;
        r.query = text.substr(question + 1);
        text = text.substr(0, question);
    }
    if (text.starts_with("//")) {
        r.hasAuthority = true;
        const std::size_t slash = text.find('/', 2);
        r.authority = text.substr(2, slash == std::string_view::npos ? std::string_view::npos : slash - 2);
        text = slash == std::string_view::npos ? std::string_view{} : text.substr(slash);
    }
    r.path = text;
    return r;
}

} // namespace

bool TCrackUrl::Crack(const std::string &Url, const std::string &LocalFolder) {
    m_Url = Url;
    Scheme.clear();
    HostName.clear();
    UserName.clear();
    Password.clear();
    PathWithFile.clear();
    ExtraInfo.clear();
    Port = 0;

    UrlParts parts;
    Authority authority;
    // On failure the fields stay empty, but the path fields below are still derived, with Path
    // "/".
    Cracked = splitUrl(Url, parts) && splitAuthority(parts.authority, defaultPort(parts.scheme), authority);
    if (Cracked) {
        Scheme = parts.scheme;
        HostName = authority.host;
        UserName = authority.userName;
        Password = authority.password;
        Port = authority.port;
        PathWithFile = parts.path;
        ExtraInfo = parts.extra;
    }

    // The engine's own directory-like path: a last segment without a "." counts as a
    // folder, one with a "." as a file, except directly under the root.
    const int slash = LastCharPos('/', PathWithFile);
    FileName.clear();
    std::string workingPath;
    if (slash >= 2) {
        FileName = PathWithFile.substr(slash);
        workingPath = PathWithFile;
        if (FileName.find('.') == std::string::npos)
            workingPath.push_back('/');
    } else {
        if (slash == 1)
            FileName = PathWithFile.substr(1);
        workingPath.push_back('/');
    }
    // A path ending in '/' has an empty FileName with no '.', so one '/' too many was appended;
    // "/dir/" stays "/dir/".
    if (workingPath.size() >= 2 && workingPath.ends_with("//"))
        workingPath.pop_back();
    Path = workingPath;
    SiteHost = HostName;
    LocalPath = LocalFolder.empty() ? std::string() : JoinLocalPath(LocalFolder, HostName + Path);
    return Cracked;
}

std::optional<std::string> CombineUrl(const std::string &Base, const std::string &Reference) {
    // A reference with its own scheme is returned as written, without the base or the final Crack
    // check.
    if (schemeLength(Reference) > 0)
        return Reference;

    UrlParts base;
    Authority baseAuthority;
    if (!splitUrl(Base, base) || !splitAuthority(base.authority, defaultPort(base.scheme), baseAuthority))
        return std::nullopt;
    std::string_view baseQuery;
    bool baseHasQuery = false;
    if (base.extra.starts_with('?')) {
        baseHasQuery = true;
        // With no '#', find gives npos and npos - 1 still reaches the end; "?a=1#f" gives "a=1".
        baseQuery = base.extra.substr(1, base.extra.find('#') - 1);
    }

    const ReferenceParts ref = splitReference(Reference);
    std::string_view authority = base.authority;
    std::string path;
    std::string_view query = ref.query;
    bool hasQuery = ref.hasQuery;
    // The reference's authority wins. An empty path keeps the base path, and the base query when
    // the reference has none. An absolute path replaces the base path, and any other path is
    // merged.
    if (ref.hasAuthority) {
        authority = ref.authority;
        path = removeDotSegments(ref.path);
    } else if (ref.path.empty()) {
        path = base.path;
        if (!ref.hasQuery) {
            query = baseQuery;
            hasQuery = baseHasQuery;
        }
    } else if (ref.path.front() == '/') {
        path = removeDotSegments(ref.path);
    } else {
        // Merge: the base path up to its last "/" (a base without a path stands for "/").
        std::string merged =
            base.path.empty() ? std::string("/") : std::string(base.path.substr(0, base.path.rfind('/') + 1));
        // Example: base path "/a/b.html" and "c/../d.html" merge to "/a/c/../d.html", which
        // becomes "/a/d.html".
        merged.append(ref.path);
        path = removeDotSegments(merged);
    }

    std::string result;
    result.reserve(Base.size() + Reference.size() + 4);
    result.append(base.scheme).append("://").append(authority).append(path);
    if (hasQuery)
        result.append("?").append(query);
    // Only the reference's fragment is used; the base's is dropped.
    if (ref.hasFragment)
        result.append("#").append(ref.fragment);

    TCrackUrl check;
    // A result whose authority or port does not parse yields nullopt.
    if (!check.Crack(result))
        return std::nullopt;
    return result;
}

int LastCharPos(char Ch, const std::string &Text) {
    const std::size_t pos = Text.rfind(Ch);
    // Counts from 1, so 0 means Ch is absent; "/a/b" and '/' give 3.
    return pos == std::string::npos ? 0 : static_cast<int>(pos) + 1;
}

std::string ReplaceAll(std::string Text, const std::string &Find, const std::string &Replacement) {
    if (Find.empty())
        return Text;
    // Example: Find "a" with Replacement "aa" takes this branch, turning "ab" into "aab".
    if (Replacement.find(Find) != std::string::npos) {
        // Restarting would replace its own output forever; one left-to-right pass ends.
        std::string out;
        std::size_t from = 0;
        for (std::size_t pos; (pos = Text.find(Find, from)) != std::string::npos; from = pos + Find.size())
            out.append(Text, from, pos - from).append(Replacement);
        return out.append(Text, from);
    }
    // Each search starts again at the beginning, so text a replacement creates is replaced
    // too ("&amp;amp;" becomes "&"). The search can still resume where the earliest new
    // match could begin: no match ends before the replaced span unless it existed before.
    std::size_t from = 0;
    for (;;) {
        const std::size_t pos = Text.find(Find, from);
        if (pos == std::string::npos)
            return Text;
        Text.replace(pos, Find.size(), Replacement);
        // Example: a 5-byte Find replaced at 10 resumes the search at 6.
        from = pos >= Find.size() - 1 ? pos - (Find.size() - 1) : 0;
    }
}

void ReplaceChar(std::string &Text, char From, char To) {
    for (char &c : Text)
        if (c == From)
            c = To;
}

std::string JoinLocalPath(const std::string &Folder, const std::string &HostAndPath) {
    // Example: "/tmp" and "a.b/x/" give "/tmp/a.b/x/"; a folder already ending in '/' gets no
    // second one.
    if (Folder.ends_with('/'))
        return Folder + HostAndPath;
    return Folder + "/" + HostAndPath;
}
