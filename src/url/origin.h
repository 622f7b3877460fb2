#pragma once

#include <optional>
#include <string>
#include <string_view>

// Scheme, host and port of a URL, written the way libcurl writes them for the URL it
// connects to: scheme and host with ASCII letters in lower case, escapes in the host
// decoded, an IPv4 address given as a number in any of its old forms ("127.1",
// "0x7f.0.0.1", "2130706433") as four decimal numbers, an IPv6 literal in its short
// form where that is shorter, without a zone, and the scheme's default port when the URL names none.
struct OriginText {
    std::string Scheme;
    std::string Host;
    long Port = 0;
};

// The origin of Url, read from its split; nothing when the scheme is not one the
// program fetches (http, https, ftp), the host is empty or holds a character no host
// name may hold, the user information holds a second "@", or the port is not a number
// up to 65535. Url must have no blanks around it.
std::optional<OriginText> OriginOf(std::string_view Url);
