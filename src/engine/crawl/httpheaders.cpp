/*
 * Parses and rewrites raw HTTP head text held as CR LF separated lines: status lines, header
 * lookup by name or by the re-target key, authentication challenges, the URL handed to curl, and
 * the masking of credentials and cutting of long heads before they are shown. The functions keep
 * no state, and name comparisons fold ASCII case only.
 */
#include "engine/crawl/httpheaders.h"

#include <curl/curl.h>

#include <cctype>
#include <cstring>
#include <vector>

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Splits at each CR LF and keeps the piece after the last one even when empty: "a\r\nb\r\n" gives
// "a", "b" and "", and empty text gives one empty line.
std::vector<std::string_view> splitLines(std::string_view Text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start <= Text.size()) {
        const size_t end = Text.find("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(Text.substr(start));
            break;
        }
        lines.push_back(Text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

} // namespace

std::string AsciiLower(std::string Text) {
    for (char &c : Text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return Text;
}

// Status code of a status line "HTTP/1.1 200 OK"; -1 when it holds none.
int StatusOfLine(std::string_view Line) {
    // The code is at most four digits after the first run of spaces: "HTTP/1.1 200 OK" gives 200,
    // while no space, or no digit there, gives -1.
    const size_t space = Line.find(' ');
    if (space == std::string_view::npos)
        return -1;
    size_t i = space;
    while (i < Line.size() && Line[i] == ' ')
        ++i;
    int value = 0;
    int digits = 0;
    while (i < Line.size() && Line[i] >= '0' && Line[i] <= '9' && digits < 4) {
        value = value * 10 + (Line[i] - '0');
        ++i;
        ++digits;
    }
    return digits == 0 ? -1 : value;
}

std::string StatusTextOfLine(std::string_view Line) {
    const size_t space = Line.find(' ');
    if (space == std::string_view::npos || StatusOfLine(Line) < 0)
        return {};
    size_t from = space;
    while (from < Line.size() && Line[from] == ' ')
        ++from;
    std::string text;
    // Bytes below 32 and 127, such as a trailing CR, are dropped rather than cut at, and at most
    // 100 are kept: "HTTP/1.1 404 Not Found\r" gives "404 Not Found".
    for (size_t i = from; i < Line.size() && text.size() < 100; ++i) {
        const auto c = static_cast<unsigned char>(Line[i]);
        if (c >= 32 && c != 127)
            text.push_back(static_cast<char>(c));
    }
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string UriScheme(std::string_view Reference) {
    // RFC 3986: a letter, then letters, digits, "+", "-" or ".", then ":".
    if (Reference.empty() || !std::isalpha(static_cast<unsigned char>(Reference[0])))
        return {};
    // The scheme ends at the first colon; a byte outside the scheme set before it, as the "/" in
    // "a/b:c", or no colon at all, means a relative reference.
    for (size_t i = 1; i < Reference.size(); ++i) {
        const auto c = static_cast<unsigned char>(Reference[i]);
        if (c == ':')
            return AsciiLower(std::string(Reference.substr(0, i)));
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return {};
    }
    return {};
}

bool IsWebScheme(std::string_view Scheme) {
    const std::string lower = AsciiLower(std::string(Scheme));
    return lower == "http" || lower == "https";
}

TAuthOffer OfferedAuth(const std::string &HeaderText, std::string_view Name) {
    TAuthOffer offer;
    const std::string wanted = AsciiLower(std::string(Name)) + ":";
    for (std::string_view line : splitLines(HeaderText)) {
        if (line.size() < wanted.size() || AsciiLower(std::string(line.substr(0, wanted.size()))) != wanted)
            continue;
        // Challenges and their parameters are separated by commas; a comma inside a quoted
        // parameter value separates nothing. An item that starts with a token not followed
        // by "=" names a scheme.
        const std::string_view value = line.substr(wanted.size());
        size_t i = 0;
        while (i < value.size()) {
            while (i < value.size() && (isBlank(value[i]) || value[i] == ','))
                ++i;
            const size_t start = i;
            while (i < value.size() && !isBlank(value[i]) && value[i] != ',' && value[i] != '=')
                ++i;
            const std::string token = AsciiLower(std::string(value.substr(start, i - start)));
            size_t next = i;
            while (next < value.size() && isBlank(value[next]))
                ++next;
            // A token followed, after optional blanks, by "=" is a parameter name; any other
            // non-empty token names a scheme.
            const bool param = next < value.size() && value[next] == '=';
            if (!token.empty() && !param) {
                if (token == "basic")
                    offer.Basic = true;
                else if (token == "digest")
                    offer.Digest = true;
                else
                    offer.Other = true;
            }
            // Skip to the end of this item, over quoted strings.
            bool quoted = false;
            // A scheme's item ends at the next blank, so its first parameter is read as an item of
            // its own; a parameter runs to the next comma outside quotes. "Basic realm="a, b",
            // Digest" yields Basic, then realm through the quoted comma, then Digest.
            for (; i < value.size(); ++i) {
                if (quoted && value[i] == '\\' && i + 1 < value.size()) {
                    ++i;
                    continue;
                }
                if (value[i] == '"')
                    quoted = !quoted;
                else if (!quoted && value[i] == ',')
                    break;
                else if (!quoted && !param && isBlank(value[i]))
                    break; // a scheme's first parameter follows it after a blank
            }
        }
    }
    return offer;
}

long long DecimalOf(const std::string &Text) {
    long long value = 0;
    for (char c : Text) {
        if (c < '0' || c > '9')
            break;
        // Digits stop being added once the value passes 2^53, which keeps the multiply inside long
        // long; "1234abc" gives 1234 and "-5" gives 0.
        if (value > (1LL << 53))
            break;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<std::string> RetargetValue(const std::string &HeaderText, const std::string &Key) {
    for (std::string_view line : splitLines(HeaderText)) {
        const std::string lower = AsciiLower(std::string(line));
        if (lower.size() <= 5)
            continue;
        // Key is matched anywhere in the lowered line, so only a lower-case Key can match, and the
        // value keeps the original case. Key "location" on "Location: /next page" gives "/next"; a
        // key at the line's end gives an empty string.
        const size_t at = lower.find(Key);
        if (at == std::string::npos)
            continue;
        size_t i = at + Key.size() + 1; // the character after the key is skipped, whatever it is
        while (i < line.size() && line[i] == ' ')
            ++i;
        size_t end = i;
        while (end < line.size() && line[end] != ' ')
            ++end;
        return i < line.size() ? std::string(line.substr(i, end - i)) : std::string();
    }
    return std::nullopt;
}

std::optional<std::string> HeaderValue(const std::string &HeaderText, std::string_view Name) {
    const std::string wanted = AsciiLower(std::string(Name)) + ":";
    for (std::string_view line : splitLines(HeaderText)) {
        if (line.size() < wanted.size() || AsciiLower(std::string(line.substr(0, wanted.size()))) != wanted)
            continue;
        std::string_view value = line.substr(wanted.size());
        while (!value.empty() && isBlank(value.front()))
            value.remove_prefix(1);
        while (!value.empty() && (isBlank(value.back()) || value.back() == '\r' || value.back() == '\n'))
            value.remove_suffix(1);
        return std::string(value);
    }
    return std::nullopt;
}

std::string RequestUrl(const TCrackUrl &Url) {
    std::string host = Url.HostName;
    // A host holding a colon is an IPv6 literal and gets brackets unless it has them, so its
    // colons are not taken for the port.
    if (host.find(':') != std::string::npos && (host.empty() || host[0] != '['))
        host = "[" + host + "]";
    std::string target = Url.PathWithFile.empty() ? "/" : Url.PathWithFile;
    // Only a query is appended; extra info starting otherwise is dropped, and a "#" left in path
    // or query is cut along with everything after it.
    if (!Url.ExtraInfo.empty() && Url.ExtraInfo[0] == '?')
        target += Url.ExtraInfo;
    const size_t fragment = target.find('#');
    if (fragment != std::string::npos)
        target.erase(fragment);
    std::string encoded;
    static const char hex[] = "0123456789ABCDEF";
    for (unsigned char c : target) {
        if (c <= 0x20 || c >= 0x7f) {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        } else {
            encoded += static_cast<char>(c);
        }
    }
    return std::string(AsciiLower(Url.Scheme) == "https" ? "https" : "http") + "://" + host + ":" +
           std::to_string(Url.Port) + encoded;
}

std::string ShownHeaderText(std::string HeaderText) {
    if (HeaderText.size() <= HeaderTextLimit)
        return HeaderText;
    // Room for the closing blank line; a first line longer than the limit is cut itself.
    const size_t room = HeaderTextLimit - 2;
    // Whole lines are kept and four bytes left for "\r\n\r\n", so the result is at most 2048
    // bytes: a 3000-byte head whose last break at or before offset 2044 is at 1990 comes back as
    // 1994 bytes.
    const size_t lineEnd = HeaderText.rfind("\r\n", room - 2);
    HeaderText.resize(lineEnd == std::string::npos ? room - 2 : lineEnd);
    HeaderText += "\r\n\r\n";
    return HeaderText;
}

std::string HidePasswords(std::string Text) {
    size_t from = 0;
    while ((from = Text.find("://", from)) != std::string::npos) {
        const size_t start = from + 3;
        size_t end = Text.find_first_of("/?# \t\r\n", start);
        if (end == std::string::npos)
            end = Text.size();
        // The last "@" before the authority's end is taken, so a "@" inside the password is hidden
        // with it.
        const size_t at = Text.rfind('@', end - 1);
        if (at != std::string::npos && at >= start && end > start) {
            const size_t colon = Text.find(':', start);
            if (colon != std::string::npos && colon < at) {
                Text.replace(colon + 1, at - colon - 1, "***");
                // The password is now three bytes long, so the scan resumes just past the "@"; a
                // user name without a colon is left as it is.
                end = colon + 1 + 3 + 1;
            }
        }
        from = end;
    }
    return Text;
}

std::string HideAuthorization(std::string HeaderText) {
    size_t start = 0;
    while (start < HeaderText.size()) {
        size_t end = HeaderText.find("\r\n", start);
        if (end == std::string::npos)
            end = HeaderText.size();
        const std::string line = AsciiLower(HeaderText.substr(start, end - start));
        for (const char *name : {"authorization:", "proxy-authorization:", "cookie:"}) {
            if (line.rfind(name, 0) != 0)
                continue;
            size_t value = start + std::strlen(name);
            while (value < end && isBlank(HeaderText[value]))
                ++value;
            if (name[0] == 'c') { // cookies are credentials too: nothing of them is shown
                HeaderText.replace(value, end - value, "***");
                end = value + 3;
                break;
            }
            // Keep the scheme word ("Basic"), hide the credentials after it.
            size_t scheme = value;
            while (scheme < end && !isBlank(HeaderText[scheme]))
                ++scheme;
            // With no blank after the scheme word the whole value is hidden; "Authorization: Basic
            // dXNlcg" becomes "Authorization: Basic ***".
            const size_t hideFrom = scheme < end ? scheme + 1 : value;
            HeaderText.replace(hideFrom, end - hideFrom, "***");
            end = hideFrom + 3;
            break;
        }
        // end was moved to the shortened line's end, so the next line starts right after its CR
        // LF.
        start = end + 2;
    }
    return HeaderText;
}
