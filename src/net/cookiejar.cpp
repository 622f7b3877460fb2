/*
 * Turns cookie text the user supplies into lines of curl's cookie-file format and loads them into
 * a curl handle. ReadCookiesTxt splits a cookies.txt file into lines, drops blank and comment
 * lines, checks every other line with lineProblem and keeps the line as written. CookiesFromHeader
 * splits a Cookie header on ";" and builds one seven-field line per name=value pair for the given
 * host. Both return a CookieRead that names each skipped entry by its number, and set Error when
 * nothing was kept. AddCookies hands the kept lines to an easy handle's cookie engine.
 */
#include "net/cookiejar.h"

#include <algorithm>

namespace {

bool isBlank(char C) {
    return C == ' ' || C == '\t';
}

// Strips spaces, tabs, carriage returns and line feeds from both ends, and returns a view into the
// same buffer.
std::string_view trimmed(std::string_view Text) {
    while (!Text.empty() && (isBlank(Text.front()) || Text.front() == '\r' || Text.front() == '\n'))
        Text.remove_prefix(1);
    while (!Text.empty() && (isBlank(Text.back()) || Text.back() == '\r' || Text.back() == '\n'))
        Text.remove_suffix(1);
    return Text;
}

// Only Text is folded to lower case, so Prefix must already be lower case: "#HttpOnly_x" matches
// "#httponly_".
bool startsWithNoCase(std::string_view Text, std::string_view Prefix) {
    if (Text.size() < Prefix.size())
        return false;
    for (std::size_t i = 0; i < Prefix.size(); ++i) {
        char c = Text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != Prefix[i])
            return false;
    }
    return true;
}

bool isFlag(std::string_view Field) {
    return Field == "TRUE" || Field == "FALSE" || Field == "true" || Field == "false";
}

// Takes an optional leading minus, then 1 to 20 digits. A lone "-" fails because the view is empty
// once the sign is removed.
bool isExpiry(std::string_view Field) {
    if (!Field.empty() && Field.front() == '-')
        Field.remove_prefix(1);
    return !Field.empty() && Field.size() <= 20 &&
           std::all_of(Field.begin(), Field.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Control characters other than tab, carriage return and line feed: no text file has them.
bool isBinary(std::string_view Text) {
    return std::any_of(Text.begin(), Text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 32 && c != '\t' && c != '\r' && c != '\n';
    });
}

bool hasControl(std::string_view Text) {
    return std::any_of(Text.begin(), Text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; });
}

// Why a cookies.txt line cannot be used; empty when it can.
std::string lineProblem(std::string_view Line) {
    // A stray carriage return or other control character would reach the cookie engine
    // inside a domain or path.
    if (std::any_of(Line.begin(), Line.end(),
                    [](char c) { return c != '\t' && (static_cast<unsigned char>(c) < 32 || c == 127); }))
        return "holds control characters";
    // A substr with npos as its length takes the rest of the line. A trailing tab therefore yields
    // an empty last field, so "d\tTRUE\t/\tFALSE\t0\tn\t" still counts 7 fields, with an empty
    // value.
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = Line.find('\t', start);
        fields.push_back(Line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos)
            break;
        start = tab + 1;
    }
    if (fields.size() != 7)
        return "has " + std::to_string(fields.size()) + (fields.size() == 1 ? " field" : " fields") +
               " instead of 7 separated by tabs";
    std::string_view domain = fields[0];
    // The 10 characters removed are those of "#httponly_".
    if (startsWithNoCase(domain, "#httponly_"))
        domain.remove_prefix(10);
    if (domain.empty() || domain.find(' ') != std::string_view::npos)
        return "has no domain";
    if (!isFlag(fields[1]) || !isFlag(fields[3]))
        return "has a flag that is neither TRUE nor FALSE";
    if (fields[2].empty() || fields[2].front() != '/')
        return "has a path that does not begin with \"/\"";
    if (!isExpiry(fields[4]))
        return "has an expiry time that is not a number";
    if (fields[5].empty())
        return "has no cookie name";
    return {};
}

} // namespace

CookieRead ReadCookiesTxt(std::string_view Text) {
    CookieRead read;
    // The size is checked before any scan, so an oversized file is never walked.
    if (Text.size() > MaxCookieFileSize) {
        read.Error = "the file is too large for a cookies.txt file (more than " +
                     std::to_string(MaxCookieFileSize / (1024 * 1024)) + " MB)";
        return read;
    }
    if (isBinary(Text)) {
        read.Error = "the file is not a cookies.txt file: it holds binary data";
        return read;
    }
    std::size_t start = 0;
    int number = 0;
    while (start < Text.size()) {
        std::size_t end = Text.find('\n', start);
        if (end == std::string_view::npos)
            end = Text.size();
        std::string_view line = Text.substr(start, end - start);
        // On the last line without a newline, end equals the size, so start passes it and the loop
        // stops.
        start = end + 1;
        // Every line is counted, including skipped and blank ones, so a reported number is the
        // line's 1-based number in the file.
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (trimmed(line).empty())
            continue;
        // A "#HttpOnly_" line is a cookie and not a comment. front() is safe because a line that
        // trims to something is not empty.
        if (line.front() == '#' && !startsWithNoCase(line, "#httponly_"))
            continue;
        const std::string problem = lineProblem(line);
        if (!problem.empty()) {
            read.Problems.push_back("line " + std::to_string(number) + " skipped: it " + problem);
            continue;
        }
        read.Jar.Lines.emplace_back(line);
    }
    // With no Problems, the file held only comments and blanks. With Problems, every candidate
    // line was rejected.
    if (read.Jar.empty())
        read.Error = read.Problems.empty() ? "the file holds no cookies"
                                           : "the file holds no usable cookie line (it is not in the "
                                             "cookies.txt format of browser extensions)";
    return read;
}

CookieRead CookiesFromHeader(std::string_view HeaderValue, std::string_view Host) {
    CookieRead read;
    // The host is trimmed and lower-cased in ASCII before it is checked. The checks reject a host
    // with a space or "/" in it.
    std::string host(trimmed(Host));
    std::transform(host.begin(), host.end(), host.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (host.empty() || hasControl(host) || host.find_first_of(" /") != std::string::npos) {
        read.Error = "the site has no host name for the cookies to go to";
        return read;
    }
    std::string_view text = trimmed(HeaderValue);
    // The 7 characters removed are those of "cookie:".
    if (startsWithNoCase(text, "cookie:"))
        text = trimmed(text.substr(7));
    std::size_t start = 0;
    int number = 0;
    // The test is <= so that the part after the last ";" is visited. For "a=1;b=2", "a=1" ends at
    // 3, "b=2" ends at 7 and start becomes 8. An empty header gives one empty pass, then Error.
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view part = trimmed(text.substr(start, end - start));
        start = end + 1;
        // Empty parts are counted too, so in "a=1;;b" the bad part is reported as cookie 3.
        ++number;
        if (part.empty())
            continue;
        const std::size_t eq = part.find('=');
        const std::string_view name = eq == std::string_view::npos ? part : trimmed(part.substr(0, eq));
        const std::string_view value = eq == std::string_view::npos ? "" : trimmed(part.substr(eq + 1));
        if (eq == std::string_view::npos || name.empty() || hasControl(name) || hasControl(value) ||
            name.find(' ') != std::string_view::npos) {
            read.Problems.push_back("cookie " + std::to_string(number) +
                                    " skipped: it is not of the form name=value");
            continue;
        }
        // The fields are: the host, no sub-domains, path "/", not secure-only, expiry 0 (a session
        // cookie), then the name and the value.
        read.Jar.Lines.push_back(host + "\tFALSE\t/\tFALSE\t0\t" + std::string(name) + "\t" +
                                 std::string(value));
    }
    if (read.Jar.empty())
        read.Error = "the Cookie header holds no name=value pair";
    return read;
}

void AddCookies(CURL *Easy, const CookieJar &Jar) {
    // An empty file name switches the cookie engine on without reading any file.
    curl_easy_setopt(Easy, CURLOPT_COOKIEFILE, "");
    for (const std::string &line : Jar.Lines)
        curl_easy_setopt(Easy, CURLOPT_COOKIELIST, line.c_str());
}
