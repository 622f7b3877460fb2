#pragma once

#include "url/crackurl.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Header helpers, pure functions over the header text.

// The value named by Key under the re-target rule: the first line (CR LF separated)
// whose lower-case form is longer than 5 characters and holds Key; the character after
// Key is skipped, then blanks; the value runs to the next blank or the line's end.
std::optional<std::string> RetargetValue(const std::string &HeaderText, const std::string &Key);

// The value of the first header line called Name (letter case ignored), blanks around it
// removed; nothing when there is no such line.
std::optional<std::string> HeaderValue(const std::string &HeaderText, std::string_view Name);

// The URL curl is given for Url: http or https (https only for the scheme "https"),
// host, port, path and query, without user name, password or fragment; blanks, control
// characters and bytes above 127 percent-encoded.
std::string RequestUrl(const TCrackUrl &Url);

// Header text as events show it: whole lines up to HeaderTextLimit bytes, the rest left
// out (the head's end, a blank line, is kept).
std::string ShownHeaderText(std::string HeaderText);

// Text with the password of every URL in it replaced by "***", for log lines.
std::string HidePasswords(std::string Text);

// Request header text with the credentials of Authorization and Proxy-Authorization
// lines, and the whole value of Cookie lines, replaced by "***".
std::string HideAuthorization(std::string HeaderText);

// The text of a status line from its code on ("404 Not Found"), control characters left
// out and at most 100 bytes; empty when the line holds no code.
std::string StatusTextOfLine(std::string_view Line);

// The scheme of a URL reference in lower case ("ftp" for "ftp://host/x", "file" for
// "file:///x"); empty for a relative reference.
std::string UriScheme(std::string_view Reference);

// http or https, in any letter case: the only schemes the engine requests.
bool IsWebScheme(std::string_view Scheme);

// The authentication schemes that the challenge headers called Name ("WWW-Authenticate"
// or "Proxy-Authenticate") of a response offer.
struct TAuthOffer {
    bool Basic = false;
    bool Digest = false;
    bool Other = false;
};
TAuthOffer OfferedAuth(const std::string &HeaderText, std::string_view Name);

// Small pieces the page fetch shares with the helpers above.
std::string AsciiLower(std::string Text);
// Status code of a status line "HTTP/1.1 200 OK"; -1 when it holds none.
int StatusOfLine(std::string_view Line);
// The decimal number at the start of Text; 0 when it does not start with a digit.
long long DecimalOf(const std::string &Text);
// Longest request or response head a fetch takes: browsers send heads this large (login
// cookies of several kilobytes), and servers accept them.
constexpr std::size_t HeadLimit = 64 * 1024;
// Longest header text shown in events, and longest single value the queries accept.
constexpr std::size_t HeaderTextLimit = 2048;
constexpr std::size_t ValueLimit = 1024;
