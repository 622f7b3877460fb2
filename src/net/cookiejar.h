#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>

// Cookies the user brought along (from a browser's cookies.txt, or a pasted Cookie
// header), as lines of curl's cookie-file format. Matching them to requests (domain,
// path, secure flag, expiry) is left to libcurl's cookie engine: nothing here decides
// where a cookie goes. Cookies are credentials: none of this is ever logged.
struct CookieJar {
    std::vector<std::string> Lines;
    bool empty() const { return Lines.empty(); }
};

// What reading a cookie text gave: the usable lines, a message per skipped line (with its
// line number, never its value), and an error when nothing at all could be used.
struct CookieRead {
    CookieJar Jar;
    std::vector<std::string> Problems;
    std::string Error;
    bool ok() const { return Error.empty(); }
};

// Largest cookies.txt taken; a browser's export of every cookie stays far below.
constexpr std::size_t MaxCookieFileSize = 8 * 1024 * 1024;

// A cookies.txt file in the Netscape format that browser extensions export: seven
// tab-separated fields per line ("#HttpOnly_" before the domain allowed), "#" comments and
// blank lines skipped. A line of another shape is skipped and named in Problems; binary
// data, or a file with no cookie line at all, is an Error.
CookieRead ReadCookiesTxt(std::string_view Text);

// The value of a Cookie request header as a browser's developer tools show it
// ("name=value; name2=value2", "Cookie:" in front allowed). Its cookies go to Host alone
// (no other host, not even a sub-domain), on every path, over http and https, for this
// session.
CookieRead CookiesFromHeader(std::string_view HeaderValue, std::string_view Host);

// Hands every line of Jar to the cookie engine of Easy (and so to the cookie store Easy
// shares, if any). Turns the engine on.
void AddCookies(CURL *Easy, const CookieJar &Jar);
