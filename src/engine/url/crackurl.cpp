#include "engine/url/crackurl.h"

#include "engine/url/asciitext.h"

#include <algorithm>
#include <array>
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

int defaultPort(std::string_view scheme) {
    if (equalsIgnoreCase(scheme, "http"))
        return 80;
    if (equalsIgnoreCase(scheme, "https"))
        return 443;
    if (equalsIgnoreCase(scheme, "ftp"))
        return 21;
    return 0;
}

bool hasControl(std::string_view text) {
    return HasControl(text);
}

// Index of the first of the given characters at or after From, or Text.size().
std::size_t findAny(std::string_view text, std::size_t from, char a, char b, char c) {
    return std::min(FindAnyOf(text, from, a, b, c), text.size());
}

// Splits "scheme://authority[path][?query|#fragment]" for the schemes the engine fetches.
// Control characters anywhere make the text unusable: they cannot travel in a request line.
bool splitUrl(std::string_view url, UrlParts &parts) {
    if (hasControl(url))
        return false;
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > maxSchemeLength)
        return false;
    parts.scheme = url.substr(0, colon);
    if (schemeLength(url) != colon || defaultPort(parts.scheme) == 0)
        return false;
    if (url.substr(colon, 3) != "://")
        return false;
    const std::size_t authorityStart = colon + 3;
    const std::size_t authorityEnd = findAny(url, authorityStart, '/', '?', '#');
    parts.authority = url.substr(authorityStart, authorityEnd - authorityStart);
    const std::size_t extraStart = findAny(url, authorityEnd, '?', '#', '?');
    parts.path = url.substr(authorityEnd, extraStart - authorityEnd);
    parts.extra = url.substr(extraStart);
    return true;
}

// Characters a host name may not hold.
constexpr std::array<bool, 256> hostRefusals = [] {
    std::array<bool, 256> table{};
    for (char c : std::string_view(" <>\"{}|\\^`[]"))
        table[static_cast<unsigned char>(c)] = true;
    return table;
}();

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
    bool refused = false;
    for (char c : host)
        refused |= hostRefusals[static_cast<unsigned char>(c)];
    return !refused;
}

// Port text as written after the host; empty means the scheme's default.
bool parsePort(std::string_view text, int &port) {
    if (text.empty())
        return true;
    int value = 0;
    for (char c : text) {
        if (!isDigit(c))
            return false;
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
        if (hostEnd < hostPort.size() && hostPort[hostEnd] != ':')
            return false;
    } else {
        hostEnd = std::min(hostPort.find(':'), hostPort.size());
    }
    out.host = hostPort.substr(0, hostEnd);
    out.port = defaultPortNumber;
    const std::string_view portText = hostEnd < hostPort.size() ? hostPort.substr(hostEnd + 1) : "";
    return validHost(out.host) && parsePort(portText, out.port);
}

// RFC 3986, 5.2.4: resolves "." and ".." segments of an absolute path, appending the
// result to Output; the text of Output before Floor is never touched.
void appendWithoutDotSegments(std::string_view input, std::string &output, std::size_t floor) {
    auto dropLastSegment = [&output, floor] {
        std::size_t end = output.size();
        while (end > floor && output[end - 1] != '/')
            --end;
        output.resize(end > floor ? end - 1 : floor);
    };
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
}

std::string removeDotSegments(std::string_view input) {
    std::string output;
    output.reserve(input.size());
    appendWithoutDotSegments(input, output, 0);
    return output;
}

// A relative reference split as in RFC 3986, appendix B (it has no scheme).
struct ReferenceParts {
    bool hasAuthority = false, hasQuery = false, hasFragment = false;
    std::string_view authority, path, query, fragment;
};

ReferenceParts splitReference(std::string_view text) {
    ReferenceParts r;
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

bool TCrackUrl::Crack(const std::string &Url) {
    // Every field is assigned in place, so a scratch object cracked for link after link
    // reuses its buffers.
    m_Url = Url;
    UrlParts parts;
    Authority authority;
    Cracked = splitUrl(m_Url, parts) && splitAuthority(parts.authority, defaultPort(parts.scheme), authority);
    if (Cracked) {
        Scheme.assign(parts.scheme);
        HostName.assign(authority.host);
        UserName.assign(authority.userName);
        Password.assign(authority.password);
        Port = authority.port;
        PathWithFile.assign(parts.path);
        ExtraInfo.assign(parts.extra);
    } else {
        Scheme.clear();
        HostName.clear();
        UserName.clear();
        Password.clear();
        Port = 0;
        PathWithFile.clear();
        ExtraInfo.clear();
    }

    // The engine's own directory-like path: a last segment without a "." counts as a
    // folder, one with a "." as a file, except directly under the root.
    const std::size_t slash = PathWithFile.rfind('/');
    if (slash != std::string::npos && slash >= 1) {
        FileName.assign(PathWithFile, slash + 1);
        Path.assign(PathWithFile);
        if (FileName.find('.') == std::string::npos)
            Path.push_back('/');
    } else {
        if (slash == 0)
            FileName.assign(PathWithFile, 1);
        else
            FileName.clear();
        Path.assign(1, '/');
    }
    if (Path.size() >= 2 && Path.ends_with("//"))
        Path.pop_back();
    SiteHost.assign(HostName);
    return Cracked;
}

std::optional<std::string> CombineUrl(const std::string &Base, const std::string &Reference) {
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
        baseQuery = base.extra.substr(1, base.extra.find('#') - 1);
    }

    const ReferenceParts ref = splitReference(Reference);
    std::string_view authority = base.authority;
    std::string path;
    std::string_view query = ref.query;
    bool hasQuery = ref.hasQuery;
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
        merged.append(ref.path);
        path = removeDotSegments(merged);
    }

    std::string result;
    result.reserve(Base.size() + Reference.size() + 4);
    result.append(base.scheme).append("://").append(authority).append(path);
    if (hasQuery)
        result.append("?").append(query);
    if (ref.hasFragment)
        result.append("#").append(ref.fragment);

    TCrackUrl check;
    if (!check.Crack(result))
        return std::nullopt;
    return result;
}

void TUrlBase::Set(const std::string &Base) {
    if (m_set && Base == m_text)
        return;
    m_set = true;
    m_text = Base;
    UrlParts base;
    Authority authority;
    m_valid = splitUrl(m_text, base) && splitAuthority(base.authority, defaultPort(base.scheme), authority);
    if (!m_valid)
        return;
    const char *start = m_text.data();
    m_schemeEnd = base.scheme.size();
    m_authorityStart = static_cast<std::size_t>(base.authority.data() - start);
    m_authorityEnd = m_authorityStart + base.authority.size();
    m_pathEnd = m_authorityEnd + base.path.size();
    m_hasQuery = base.extra.starts_with('?');
    if (m_hasQuery) {
        m_queryStart = m_pathEnd + 1;
        m_queryEnd = std::min(m_text.find('#', m_queryStart), m_text.size());
    }
}

bool TUrlBase::Combine(const std::string &Reference, std::string &Result) const {
    if (schemeLength(Reference) > 0) {
        Result = Reference;
        return true;
    }
    if (!m_valid)
        return false;
    const std::string_view text = m_text;
    const std::string_view basePath = text.substr(m_authorityEnd, m_pathEnd - m_authorityEnd);

    const ReferenceParts ref = splitReference(Reference);
    Result.assign(text, 0, m_authorityStart); // "scheme://"
    const std::size_t authorityStart = Result.size();
    if (ref.hasAuthority)
        Result.append(ref.authority);
    else
        Result.append(text, m_authorityStart, m_authorityEnd - m_authorityStart);
    const std::size_t pathStart = Result.size();
    bool hasQuery = ref.hasQuery;
    std::string_view query = ref.query;
    if (ref.hasAuthority || (!ref.path.empty() && ref.path.front() == '/')) {
        appendWithoutDotSegments(ref.path, Result, pathStart);
    } else if (ref.path.empty()) {
        Result.append(basePath);
        if (!ref.hasQuery && m_hasQuery) {
            hasQuery = true;
            query = text.substr(m_queryStart, m_queryEnd - m_queryStart);
        }
    } else {
        // Merge: the base path up to its last "/" (a base without a path stands for "/").
        if (basePath.empty())
            m_merged.assign(1, '/');
        else
            m_merged.assign(basePath.substr(0, basePath.rfind('/') + 1));
        m_merged.append(ref.path);
        appendWithoutDotSegments(m_merged, Result, pathStart);
    }
    const bool pathShaped = Result.size() == pathStart || Result[pathStart] == '/';
    if (hasQuery)
        Result.append(1, '?').append(query);
    if (ref.hasFragment)
        Result.append(1, '#').append(ref.fragment);

    // The result must crack. The scheme and the base's authority are known good; what
    // the reference brought is checked. A path that does not begin with "/" would move
    // the authority's end, so that rare case takes the full check.
    if (!pathShaped) {
        UrlParts parts;
        Authority authority;
        return splitUrl(Result, parts) &&
               splitAuthority(parts.authority, defaultPort(parts.scheme), authority);
    }
    const std::string_view added =
        std::string_view(Result).substr(ref.hasAuthority ? authorityStart : pathStart);
    if (hasControl(added))
        return false;
    if (ref.hasAuthority) {
        Authority authority;
        return splitAuthority(ref.authority, defaultPort(text.substr(0, m_schemeEnd)), authority);
    }
    return true;
}

int LastCharPos(char Ch, const std::string &Text) {
    const std::size_t pos = Text.rfind(Ch);
    return pos == std::string::npos ? 0 : static_cast<int>(pos) + 1;
}

std::string ReplaceAll(std::string Text, const std::string &Find, const std::string &Replacement) {
    if (Find.empty())
        return Text;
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
        from = pos >= Find.size() - 1 ? pos - (Find.size() - 1) : 0;
    }
}

void ReplaceChar(std::string &Text, char From, char To) {
    for (char &c : Text)
        if (c == From)
            c = To;
}
