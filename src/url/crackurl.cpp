#include "url/crackurl.h"

#include "url/asciitext.h"
#include "url/urlsplit.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

// Length of an RFC 3986 scheme at the start of Text when a ":" follows it, else 0.
std::size_t schemeLength(std::string_view text) {
    auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (text.empty() || !isAlpha(text[0]))
        return 0;
    std::size_t i = 1;
    while (i < text.size() &&
           (isAlpha(text[i]) || isDigit(text[i]) || text[i] == '+' || text[i] == '-' || text[i] == '.'))
        ++i;
    return (i < text.size() && text[i] == ':') ? i : 0;
}

// The schemes the engine fetches, with their default ports; 0 for any other text.
int defaultPort(std::string_view scheme) {
    if (equalsIgnoreCase(scheme, "http"))
        return 80;
    if (equalsIgnoreCase(scheme, "https"))
        return 443;
    if (equalsIgnoreCase(scheme, "ftp"))
        return 21;
    return 0;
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
            if (!(isDigit(c) || (AsciiLower(c) >= 'a' && AsciiLower(c) <= 'f') || c == ':' || c == '.'))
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

// Whether an authority names a host and port the engine can connect to; Port is set
// from it (the scheme's default when it names none).
bool usableAuthority(const UrlAuthority &authority, int defaultPortNumber, int &port) {
    port = defaultPortNumber;
    return authority.HostShaped && validHost(authority.Host) && parsePort(authority.Port, port);
}

// Whether Split is an absolute URL of a scheme the engine fetches with a usable
// authority. Control characters anywhere make the text unusable: they cannot travel in
// a request line, so the whole Text is checked.
bool crackable(std::string_view text, const UrlSplit &split, int &port) {
    if (!split.HasScheme)
        return false;
    const int schemePort = defaultPort(split.Scheme);
    return schemePort != 0 && !HasControl(text) && usableAuthority(split.Parts, schemePort, port);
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
    const UrlSplit split = SplitUrl(m_Url);
    int port = 0;
    Cracked = crackable(m_Url, split, port);
    if (Cracked) {
        Scheme.assign(split.Scheme);
        HostName.assign(split.Parts.Host);
        UserName.assign(split.Parts.UserName);
        Password.assign(split.Parts.Password);
        Port = port;
        PathWithFile.assign(split.Path);
        ExtraInfo.assign(split.Extra);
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

    const UrlSplit base = SplitUrl(Base);
    int basePort = 0;
    if (!crackable(Base, base, basePort))
        return std::nullopt;
    std::string_view baseQuery;
    bool baseHasQuery = false;
    if (base.Extra.starts_with('?')) {
        baseHasQuery = true;
        baseQuery = base.Extra.substr(1, base.Extra.find('#') - 1);
    }

    const ReferenceParts ref = splitReference(Reference);
    std::string_view authority = base.Authority;
    std::string path;
    std::string_view query = ref.query;
    bool hasQuery = ref.hasQuery;
    if (ref.hasAuthority) {
        authority = ref.authority;
        path = removeDotSegments(ref.path);
    } else if (ref.path.empty()) {
        path = base.Path;
        if (!ref.hasQuery) {
            query = baseQuery;
            hasQuery = baseHasQuery;
        }
    } else if (ref.path.front() == '/') {
        path = removeDotSegments(ref.path);
    } else {
        // Merge: the base path up to its last "/" (a base without a path stands for "/").
        std::string merged =
            base.Path.empty() ? std::string("/") : std::string(base.Path.substr(0, base.Path.rfind('/') + 1));
        merged.append(ref.path);
        path = removeDotSegments(merged);
    }

    std::string result;
    result.reserve(Base.size() + Reference.size() + 4);
    result.append(base.Scheme).append("://").append(authority).append(path);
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
    const UrlSplit base = SplitUrl(m_text);
    int port = 0;
    m_valid = crackable(m_text, base, port);
    if (!m_valid)
        return;
    m_schemeEnd = base.Scheme.size();
    m_authorityStart = m_schemeEnd + 3;
    m_authorityEnd = m_authorityStart + base.Authority.size();
    m_pathEnd = m_authorityEnd + base.Path.size();
    m_hasQuery = base.Extra.starts_with('?');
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
        int port = 0;
        return crackable(Result, SplitUrl(Result), port);
    }
    const std::string_view added =
        std::string_view(Result).substr(ref.hasAuthority ? authorityStart : pathStart);
    if (HasControl(added))
        return false;
    if (ref.hasAuthority) {
        int port = 0;
        return usableAuthority(SplitAuthority(ref.authority), defaultPort(text.substr(0, m_schemeEnd)), port);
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
