// Pins what the three readings of a URL give (the Links Found split, the origin the
// credential check compares, and the engine's TCrackUrl) on a wide set of texts, so that
// they keep giving it whatever parses the text underneath.
#include "download/urisplit.h"
#include "url/crackurl.h"
#include "net/urlorigin.h"

#include <gtest/gtest.h>

namespace {

struct SplitRow {
    const char *url, *protocol, *host, *port, *path, *document, *bookmark;
};

const SplitRow splitRows[] = {
    // Ordinary URLs, letter case, default and explicit ports.
    {"http://h/a/b/f.zip", "http", "h", "", "/a/b/", "f.zip", ""},
    {"https://Example.COM:8443/Dir/File.ZIP?Q=1#Frag", "https", "Example.COM", "8443", "/Dir/",
     "File.ZIP?Q=1", "Frag"},
    {"HTTP://WWW.Example.Com/", "HTTP", "WWW.Example.Com", "", "/", "", ""},
    {"HtTpS://h", "HtTpS", "h", "", "/", "", ""},
    {"ftp://u:p@h:21/x", "ftp", "h", "21", "/", "x", ""},
    {"ftp://h/", "ftp", "h", "", "/", "", ""},
    {"http://h", "http", "h", "", "/", "", ""},
    {"http://h/", "http", "h", "", "/", "", ""},
    {"http://h:8080", "http", "h", "8080", "/", "", ""},
    // Port text: empty, zero, leading zeros, out of range, not a number.
    {"http://h:/x", "http", "h", "", "/", "x", ""},
    {"http://h:0/", "http", "h", "0", "/", "", ""},
    {"http://h:080/", "http", "h", "080", "/", "", ""},
    {"http://h:65535/", "http", "h", "65535", "/", "", ""},
    {"http://h:65536/", "http", "h", "65536", "/", "", ""},
    {"http://h:99999999999999999999/", "http", "h", "99999999999999999999", "/", "", ""},
    {"http://h:8a/", "http", "h", "8a", "/", "", ""},
    {"http://h:-1/", "http", "h", "-1", "/", "", ""},
    {"http://h: 80/", "http", "h", " 80", "/", "", ""},
    {"http://h:80:80/", "http", "h", "80:80", "/", "", ""},
    {"HTTP://H.EXAMPLE:443/", "HTTP", "H.EXAMPLE", "443", "/", "", ""},
    {"https://h:443/", "https", "h", "443", "/", "", ""},
    // User information, with "@" and ":" in it, and the tricks that hide a host behind it:
    // it is left out up to the last "@" of the authority, where libcurl ends it too (the
    // origins below), so no user name or password becomes a folder.
    {"http://user@h/", "http", "h", "", "/", "", ""},
    {"http://user:pw@h:81/p", "http", "h", "81", "/", "p", ""},
    {"http://u:p:q@h/", "http", "h", "", "/", "", ""},
    {"http://u@v@h/", "http", "h", "", "/", "", ""},
    {"http://good.example@evil.example/", "http", "evil.example", "", "/", "", ""},
    {"http://good.example:80@evil.example/", "http", "evil.example", "", "/", "", ""},
    {"http://evil.example\\@good.example/", "http", "good.example", "", "/", "", ""},
    {"http://evil.example#@good.example/", "http", "evil.example#@good.example", "", "/", "", ""},
    {"http://evil.example?@good.example/", "http", "evil.example?@good.example", "", "/", "", ""},
    {"http://good.example/@evil.example/", "http", "good.example", "", "/@evil.example/", "", ""},
    {"http://evil.example%2F@good.example/", "http", "good.example", "", "/", "", ""},
    {"http://evil.example%40good.example/", "http", "evil.example%40good.example", "", "/", "", ""},
    {"http://@h/", "http", "h", "", "/", "", ""},
    {"http://:@h/", "http", "h", "", "/", "", ""},
    {"http://u:p@/", "http", "", "", "/", "", ""},
    {"http://u:p@h:x@y/", "http", "y", "", "/", "", ""},
    // IP literals, and numbers curl reads as IPv4 addresses.
    {"http://[::1]/", "http", "[", ":1]", "/", "", ""},
    {"http://[::1]:8080/x", "http", "[", ":1]:8080", "/", "x", ""},
    {"http://[0:0:0:0:0:0:0:1]/", "http", "[0", "0:0:0:0:0:0:1]", "/", "", ""},
    {"http://[::FFFF:127.0.0.1]/", "http", "[", ":FFFF:127.0.0.1]", "/", "", ""},
    {"http://[fe80::1%25eth0]/", "http", "[fe80", ":1%25eth0]", "/", "", ""},
    {"http://[::1/", "http", "[", ":1", "/", "", ""},
    {"http://[::1]x/", "http", "[", ":1]x", "/", "", ""},
    {"http://[g::1]/", "http", "[g", ":1]", "/", "", ""},
    {"http://::1/", "http", "", ":1", "/", "", ""},
    {"http://[]/", "http", "[]", "", "/", "", ""},
    {"http://u@[::1]:81/", "http", "[", ":1]:81", "/", "", ""},
    {"http://127.0.0.1/", "http", "127.0.0.1", "", "/", "", ""},
    {"http://0x7f.1/", "http", "0x7f.1", "", "/", "", ""},
    {"http://2130706433/", "http", "2130706433", "", "/", "", ""},
    {"http://127.1/", "http", "127.1", "", "/", "", ""},
    // Backslashes.
    {"http://h\\a\\f.zip", "http", "h", "", "/a/", "f.zip", ""},
    {"http:\\\\h\\a", "http", "h", "", "/", "a", ""},
    {"http://h\\@evil/", "http", "evil", "", "/", "", ""},
    // No scheme, and blanks around the text.
    {"h/x.zip", "", "", "", "/h/", "x.zip", ""},
    {"f.zip", "", "", "", "/", "f.zip", ""},
    {"", "", "", "", "/", "", ""},
    {"www.example.com/a", "", "", "", "/www.example.com/", "a", ""},
    {"www.example.com:8080/a", "", "", "", "/www.example.com:8080/", "a", ""},
    {"//h/x", "", "", "", "//h/", "x", ""},
    {"/a/b", "", "", "", "/a/", "b", ""},
    {"user:pw@h/x", "", "", "", "/h/", "x", ""},
    {"  http://h/  ", "  http", "h", "", "/", "  ", ""},
    // Query and fragment: right after the host, holding "/", "#" before "?".
    {"http://h?x=/y", "http", "h?x=", "", "/", "y", ""},
    {"http://h#frag", "http", "h#frag", "", "/", "", ""},
    {"http://h?q", "http", "h?q", "", "/", "", ""},
    {"http://h/p.php?u=/x/y", "http", "h", "", "/p.php?u=/x/", "y", ""},
    {"http://h/a#b?c", "http", "h", "", "/", "a", "b?c"},
    {"http://h/a?b#c/d", "http", "h", "", "/a?b#c/", "d", ""},
    {"http://h/a/f.htm#top#2", "http", "h", "", "/a/", "f.htm", "top#2"},
    {"http://h/a#b/c", "http", "h", "", "/a#b/", "c", ""},
    {"http://h/?", "http", "h", "", "/", "?", ""},
    {"http://h/#", "http", "h", "", "/", "", ""},
    // Paths: folders, empty segments, dot segments.
    {"http://h/dir", "http", "h", "", "/", "dir", ""},
    {"http://h/dir/", "http", "h", "", "/dir/", "", ""},
    {"http://h/dir.x/", "http", "h", "", "/dir.x/", "", ""},
    {"http://h//", "http", "h", "", "/", "", ""},
    {"http://h//x", "http", "h", "", "/", "x", ""},
    {"http://h/..//../x", "http", "h", "", "/..//../", "x", ""},
    // Percent escapes, blanks, non-ASCII and control characters.
    {"http://h/a%20b/c%2Fd", "http", "h", "", "/a%20b/", "c%2Fd", ""},
    {"http://ex%61mple.com/", "http", "ex%61mple.com", "", "/", "", ""},
    {"http://h%2F/", "http", "h%2F", "", "/", "", ""},
    {"http://h/%zz", "http", "h", "", "/", "%zz", ""},
    {"http://h/a b/c d.zip", "http", "h", "", "/a b/", "c d.zip", ""},
    {"http://h st/", "http", "h st", "", "/", "", ""},
    {"http://bücher.example/straße/ä.zip", "http", "bücher.example", "", "/straße/", "ä.zip", ""},
    {"http://BÜCHER.example/", "http", "BÜCHER.example", "", "/", "", ""},
    {"http://h/ü?ö#ß", "http", "h", "", "/", "ü?ö", "ß"},
    {"http://h/a\011b", "http", "h", "", "/", "a\011b", ""},
    {"http://h\011/", "http", "h\011", "", "/", "", ""},
    {"http://h/\177", "http", "h", "", "/", "\177", ""},
    {"http://h/a\012b", "http", "h", "", "/", "a\012b", ""},
    // Garbage and other schemes.
    {"://h/x", "", "h", "", "/", "x", ""},
    {"http:/h/x", "", "", "", "/http:/h/", "x", ""},
    {"http:h", "", "", "", "/", "http:h", ""},
    {"http://", "http", "", "", "/", "", ""},
    {"http:///etc/passwd", "http", "", "", "/etc/", "passwd", ""},
    {"mailto:a@b", "", "", "", "/", "b", ""},
    {"javascript:alert(1)", "", "", "", "/", "javascript:alert(1)", ""},
    {"see http://h/x", "see http", "h", "", "/", "x", ""},
    {"a://b://c", "a", "b", "", "/", "c", ""},
    {"x?y=http://h/z", "x?y=http", "h", "", "/", "z", ""},
    {"file:///etc/passwd", "file", "", "", "/etc/", "passwd", ""},
    {"gopher://h/", "gopher", "h", "", "/", "", ""},
    {"ws://h/", "ws", "h", "", "/", "", ""},
    {"foo://h/", "foo", "h", "", "/", "", ""},
    {"h++p://h/", "h++p", "h", "", "/", "", ""},
    {"1http://h/", "1http", "h", "", "/", "", ""},
    // Characters a host name may or may not hold.
    {"http://-h-/", "http", "-h-", "", "/", "", ""},
    {"http://h_/", "http", "h_", "", "/", "", ""},
    {"http://h!/", "http", "h!", "", "/", "", ""},
    {"http://a,b/", "http", "a,b", "", "/", "", ""},
    {"http://*.h/", "http", "*.h", "", "/", "", ""},
    {"http://h./", "http", "h.", "", "/", "", ""},
    {"http://a<b/", "http", "a<b", "", "/", "", ""},
    {"http://a{b/", "http", "a{b", "", "/", "", ""},
    {"http://a|b/", "http", "a|b", "", "/", "", ""},
    {"http://a^b/", "http", "a^b", "", "/", "", ""},
    // More host forms: numbers, escapes, zone ids.
    {"http://256.1.1.1/", "http", "256.1.1.1", "", "/", "", ""},
    {"http://1.2.3.4.5/", "http", "1.2.3.4.5", "", "/", "", ""},
    {"http://0x/", "http", "0x", "", "/", "", ""},
    {"http://1.2.3.4./", "http", "1.2.3.4.", "", "/", "", ""},
    {"http://h:+80/", "http", "h", "+80", "/", "", ""},
    {"http://%68/", "http", "%68", "", "/", "", ""},
    {"http://h%00x/", "http", "h%00x", "", "/", "", ""},
    {"http://h%0ax/", "http", "h%0ax", "", "/", "", ""},
    {"http://%FF/", "http", "%FF", "", "/", "", ""},
    {"http://[::1%eth0]/", "http", "[", ":1%eth0]", "/", "", ""},
    {"http://u%40v@h/", "http", "h", "", "/", "", ""},
    {"http://h\001x/", "http", "h\001x", "", "/", "", ""},
    {"HTTP://[::1]:0081/", "HTTP", "[", ":1]:0081", "/", "", ""},
    {"http://h/a.b.c/d?e.f#g.h", "http", "h", "", "/a.b.c/", "d?e.f", "g.h"},
    {"http://h/page.exe", "http", "h", "", "/", "page.exe", ""},
};

TEST(UrlReadings, SplitUri) {
    for (const SplitRow &r : splitRows) {
        const UriParts parts = SplitUri(QString::fromUtf8(r.url));
        EXPECT_EQ(parts.Protocol, QString::fromUtf8(r.protocol)) << r.url;
        EXPECT_EQ(parts.Host, QString::fromUtf8(r.host)) << r.url;
        EXPECT_EQ(parts.Port, QString::fromUtf8(r.port)) << r.url;
        EXPECT_EQ(parts.Path, QString::fromUtf8(r.path)) << r.url;
        EXPECT_EQ(parts.Document, QString::fromUtf8(r.document)) << r.url;
        EXPECT_EQ(parts.Bookmark, QString::fromUtf8(r.bookmark)) << r.url;
    }
}

// An invalid origin has an empty scheme and host and port 0.
struct OriginRow {
    const char *url, *scheme, *host;
    long port;
};

const OriginRow originRows[] = {
    // Ordinary URLs, letter case, default and explicit ports.
    {"http://h/a/b/f.zip", "http", "h", 80},
    {"https://Example.COM:8443/Dir/File.ZIP?Q=1#Frag", "https", "example.com", 8443},
    {"HTTP://WWW.Example.Com/", "http", "www.example.com", 80},
    {"HtTpS://h", "https", "h", 443},
    {"ftp://u:p@h:21/x", "ftp", "h", 21},
    {"ftp://h/", "ftp", "h", 21},
    {"http://h", "http", "h", 80},
    {"http://h/", "http", "h", 80},
    {"http://h:8080", "http", "h", 8080},
    // Port text: empty, zero, leading zeros, out of range, not a number.
    {"http://h:/x", "http", "h", 80},
    {"http://h:0/", "http", "h", 0},
    {"http://h:080/", "http", "h", 80},
    {"http://h:65535/", "http", "h", 65535},
    {"http://h:65536/", "", "", 0},
    {"http://h:99999999999999999999/", "", "", 0},
    {"http://h:8a/", "", "", 0},
    {"http://h:-1/", "", "", 0},
    {"http://h: 80/", "", "", 0},
    {"http://h:80:80/", "", "", 0},
    {"HTTP://H.EXAMPLE:443/", "http", "h.example", 443},
    {"https://h:443/", "https", "h", 443},
    // User information, with "@" and ":" in it, and the tricks that hide a host behind it.
    {"http://user@h/", "http", "h", 80},
    {"http://user:pw@h:81/p", "http", "h", 81},
    {"http://u:p:q@h/", "http", "h", 80},
    {"http://u@v@h/", "", "", 0},
    {"http://good.example@evil.example/", "http", "evil.example", 80},
    {"http://good.example:80@evil.example/", "http", "evil.example", 80},
    {"http://evil.example\\@good.example/", "http", "good.example", 80},
    {"http://evil.example#@good.example/", "http", "evil.example", 80},
    {"http://evil.example?@good.example/", "http", "evil.example", 80},
    {"http://good.example/@evil.example/", "http", "good.example", 80},
    {"http://evil.example%2F@good.example/", "http", "good.example", 80},
    {"http://evil.example%40good.example/", "", "", 0},
    {"http://@h/", "http", "h", 80},
    {"http://:@h/", "http", "h", 80},
    {"http://u:p@/", "", "", 0},
    {"http://u:p@h:x@y/", "", "", 0},
    // IP literals, and numbers curl reads as IPv4 addresses.
    {"http://[::1]/", "http", "[::1]", 80},
    {"http://[::1]:8080/x", "http", "[::1]", 8080},
    {"http://[0:0:0:0:0:0:0:1]/", "http", "[::1]", 80},
    {"http://[::FFFF:127.0.0.1]/", "http", "[::ffff:127.0.0.1]", 80},
    {"http://[fe80::1%25eth0]/", "http", "[fe80::1]", 80},
    {"http://[::1/", "", "", 0},
    {"http://[::1]x/", "", "", 0},
    {"http://[g::1]/", "", "", 0},
    {"http://::1/", "", "", 0},
    {"http://[]/", "", "", 0},
    {"http://u@[::1]:81/", "http", "[::1]", 81},
    {"http://127.0.0.1/", "http", "127.0.0.1", 80},
    {"http://0x7f.1/", "http", "127.0.0.1", 80},
    {"http://2130706433/", "http", "127.0.0.1", 80},
    {"http://127.1/", "http", "127.0.0.1", 80},
    // Backslashes.
    {"http://h\\a\\f.zip", "", "", 0},
    {"http:\\\\h\\a", "", "", 0},
    {"http://h\\@evil/", "http", "evil", 80},
    // No scheme, and blanks around the text.
    {"h/x.zip", "http", "h", 80},
    {"f.zip", "http", "f.zip", 80},
    {"", "", "", 0},
    {"www.example.com/a", "http", "www.example.com", 80},
    {"www.example.com:8080/a", "http", "www.example.com", 8080},
    {"//h/x", "", "", 0},
    // libcurl reads a third "/" after the scheme as part of "://"; the split reads an
    // empty authority, so these have no origin (and get no credentials).
    {"/a/b", "", "", 0},
    {"user:pw@h/x", "http", "h", 80},
    {"  http://h/  ", "http", "h", 80},
    // Query and fragment: right after the host, holding "/", "#" before "?".
    {"http://h?x=/y", "http", "h", 80},
    {"http://h#frag", "http", "h", 80},
    {"http://h?q", "http", "h", 80},
    {"http://h/p.php?u=/x/y", "http", "h", 80},
    {"http://h/a#b?c", "http", "h", 80},
    {"http://h/a?b#c/d", "http", "h", 80},
    {"http://h/a/f.htm#top#2", "http", "h", 80},
    {"http://h/a#b/c", "http", "h", 80},
    {"http://h/?", "http", "h", 80},
    {"http://h/#", "http", "h", 80},
    // Paths: folders, empty segments, dot segments.
    {"http://h/dir", "http", "h", 80},
    {"http://h/dir/", "http", "h", 80},
    {"http://h/dir.x/", "http", "h", 80},
    {"http://h//", "http", "h", 80},
    {"http://h//x", "http", "h", 80},
    {"http://h/..//../x", "http", "h", 80},
    // Percent escapes, blanks, non-ASCII and control characters.
    {"http://h/a%20b/c%2Fd", "http", "h", 80},
    {"http://ex%61mple.com/", "http", "example.com", 80},
    {"http://h%2F/", "", "", 0},
    {"http://h/%zz", "http", "h", 80},
    {"http://h/a b/c d.zip", "http", "h", 80},
    {"http://h st/", "", "", 0},
    {"http://bücher.example/straße/ä.zip", "http", "bücher.example", 80},
    {"http://BÜCHER.example/", "http", "bücher.example", 80},
    {"http://h/ü?ö#ß", "http", "h", 80},
    {"http://h/a\011b", "http", "h", 80},
    {"http://h\011/", "", "", 0},
    {"http://h/\177", "http", "h", 80},
    {"http://h/a\012b", "http", "h", 80},
    // Garbage and other schemes.
    {"://h/x", "", "", 0},
    {"http:/h/x", "http", "http", 80},
    {"http:h", "", "", 0},
    {"http://", "", "", 0},
    {"http:///etc/passwd", "", "", 0}, // libcurl: host "etc", see above
    {"mailto:a@b", "http", "b", 80},
    {"javascript:alert(1)", "", "", 0},
    {"see http://h/x", "", "", 0},
    {"a://b://c", "", "", 0},
    {"x?y=http://h/z", "", "", 0},
    {"file:///etc/passwd", "", "", 0},
    {"gopher://h/", "", "", 0}, // libcurl knows the scheme; the program fetches none of it
    {"ws://h/", "", "", 0},
    {"foo://h/", "", "", 0},
    {"h++p://h/", "", "", 0},
    {"1http://h/", "", "", 0},
    // Characters a host name may or may not hold.
    {"http://-h-/", "http", "-h-", 80},
    {"http://h_/", "http", "h_", 80},
    {"http://h!/", "", "", 0},
    {"http://a,b/", "", "", 0},
    {"http://*.h/", "", "", 0},
    {"http://h./", "http", "h.", 80},
    {"http://a<b/", "", "", 0},
    {"http://a{b/", "", "", 0},
    {"http://a|b/", "http", "a|b", 80},
    {"http://a^b/", "", "", 0},
    // More host forms: numbers, escapes, zone ids.
    {"http://256.1.1.1/", "http", "256.1.1.1", 80},
    {"http://1.2.3.4.5/", "http", "1.2.3.4.5", 80},
    {"http://0x/", "http", "0x", 80},
    {"http://1.2.3.4./", "http", "1.2.3.4.", 80},
    {"http://h:+80/", "", "", 0},
    {"http://%68/", "http", "h", 80},
    {"http://h%00x/", "", "", 0},
    {"http://h%0ax/", "", "", 0},
    {"http://%FF/", "http", "�", 80},
    {"http://[::1%eth0]/", "http", "[::1]", 80},
    {"http://u%40v@h/", "http", "h", 80},
    {"http://h\001x/", "", "", 0},
    {"HTTP://[::1]:0081/", "http", "[::1]", 81},
    {"http://h/a.b.c/d?e.f#g.h", "http", "h", 80},
    {"http://h/page.exe", "http", "h", 80},
    // Host forms libcurl reads in its own way: escapes are decoded only after the number
    // forms are read, an IPv6 literal is written short only where that is shorter, a
    // "%" that starts no escape stays.
    {"http://%30/", "http", "0", 80},
    {"http://1.2.3.4%2e/", "http", "1.2.3.4.", 80},
    {"http://01.02.03.04/", "http", "1.2.3.4", 80},
    {"http://[::a:a]/", "http", "[::a:a]", 80},
    {"http://[0::0]/", "http", "[::]", 80},
    {"http://[::1%25]/", "http", "[::1]", 80},
    {"http://[fe80::1%25aaaaaaaaaaaaaaaa]/", "", "", 0},
    {"http://h%zz/", "http", "h%zz", 80},
    {"http://%/", "http", "%", 80},
};

TEST(UrlReadings, ParseOrigin) {
    for (const OriginRow &r : originRows) {
        const UrlOrigin origin = ParseOrigin(QString::fromUtf8(r.url));
        EXPECT_EQ(origin.Scheme, QString::fromUtf8(r.scheme)) << r.url;
        EXPECT_EQ(origin.Host, QString::fromUtf8(r.host)) << r.url;
        EXPECT_EQ(origin.Port, r.port) << r.url;
    }
}

struct CrackRow {
    const char *url;
    bool cracked;
    const char *scheme, *host, *user, *password;
    int port;
    const char *pathWithFile, *extra, *fileName, *path;
};

const CrackRow crackRows[] = {
    // Ordinary URLs, letter case, default and explicit ports.
    {"http://h/a/b/f.zip", true, "http", "h", "", "", 80, "/a/b/f.zip", "", "f.zip", "/a/b/f.zip"},
    {"https://Example.COM:8443/Dir/File.ZIP?Q=1#Frag", true, "https", "Example.COM", "", "", 8443,
     "/Dir/File.ZIP", "?Q=1#Frag", "File.ZIP", "/Dir/File.ZIP"},
    {"HTTP://WWW.Example.Com/", true, "HTTP", "WWW.Example.Com", "", "", 80, "/", "", "", "/"},
    {"HtTpS://h", true, "HtTpS", "h", "", "", 443, "", "", "", "/"},
    {"ftp://u:p@h:21/x", true, "ftp", "h", "u", "p", 21, "/x", "", "x", "/"},
    {"ftp://h/", true, "ftp", "h", "", "", 21, "/", "", "", "/"},
    {"http://h", true, "http", "h", "", "", 80, "", "", "", "/"},
    {"http://h/", true, "http", "h", "", "", 80, "/", "", "", "/"},
    {"http://h:8080", true, "http", "h", "", "", 8080, "", "", "", "/"},
    // Port text: empty, zero, leading zeros, out of range, not a number.
    {"http://h:/x", true, "http", "h", "", "", 80, "/x", "", "x", "/"},
    {"http://h:0/", false, "", "", "", "", 0, "", "", "", "/"},
    {"http://h:080/", true, "http", "h", "", "", 80, "/", "", "", "/"},
    {"http://h:65535/", true, "http", "h", "", "", 65535, "/", "", "", "/"},
    {"http://h:65536/", false, "", "", "", "", 0, "", "", "", "/"},
    {"http://h:99999999999999999999/", false, "", "", "", "", 0, "", "", "", "/"},
    {"http://h:8a/", false, "", "", "", "", 0, "", "", "", "/"},
    {"http://h:-1/", false, "", "", "", "", 0, "", "", "", "/"},
    {"http://h: 80/", false, "", "", "", "", 0, "", "", "", "/"},
    {"http://h:80:80/", false, "", "", "", "", 0, "", "", "", "/"},
    {"HTTP://H.EXAMPLE:443/", true, "HTTP", "H.EXAMPLE", "", "", 443, "/", "", "", "/"},
    {"https://h:443/", true, "https", "h", "", "", 443, "/", "", "", "/"},
    // User information, with "@" and ":" in it, and the tricks that hide a host behind it.
    {"http://user@h/", true, "http", "h", "user", "", 80, "/", "", "", "/"},
    {"http://user:pw@h:81/p", true, "http", "h", "user", "pw", 81, "/p", "", "p", "/"},
    {"http://u:p:q@h/", true, "http", "h", "u", "p:q", 80, "/", "", "", "/"},
    {"http://u@v@h/", true, "http", "h", "u@v", "", 80, "/", "", "", "/"},
    {"http://good.example@evil.example/", true, "http", "evil.example", "good.example", "", 80, "/", "", "",
     "/"},
    {"http://good.example:80@evil.example/", true, "http", "evil.example", "good.example", "80", 80, "/", "",
     "", "/"},
    {"http://evil.example\\@good.example/", true, "http", "good.example", "evil.example\\", "", 80, "/", "",
     "", "/"},
    {"http://evil.example#@good.example/", true, "http", "evil.example", "", "", 80, "", "#@good.example/",
     "", "/"},
    {"http://evil.example?@good.example/", true, "http", "evil.example", "", "", 80, "", "?@good.example/",
     "", "/"},
    {"http://good.example/@evil.example/", true, "http", "good.example", "", "", 80, "/@evil.example/", "",
     "", "/@evil.example/"},
    {"http://evil.example%2F@good.example/", true, "http", "good.example", "evil.example%2F", "", 80, "/", "",
     "", "/"},
    {"http://evil.example%40good.example/", true, "http", "evil.example%40good.example", "", "", 80, "/", "",
     "", "/"},
    {"http://@h/", true, "http", "h", "", "", 80, "/", "", "", "/"},
    {"http://:@h/", true, "http", "h", "", "", 80, "/", "", "", "/"},
    {"http://u:p@/", false, "", "", "", "", 0, "", "", "", "/"},
    {"http://u:p@h:x@y/", true, "http", "y", "u", "p@h:x", 80, "/", "", "", "/"},
    // IP literals, and numbers curl reads as IPv4 addresses.
    {"http://[::1]/", true, "http", "[::1]", "", "", 80, "/", "", "", "/"},
    {"http://[::1]:8080/x", true, "http", "[::1]", "", "", 8080, "/x", "", "x", "/"},
    {"http://[0:0:0:0:0:0:0:1]/", true, "http", "[0:0:0:0:0:0:0:1]", "", "", 80, "/", "", "", "/"},
    {"http://[::FFFF:127.0.0.1]/", true, "http", "[::FFFF:127.0.0.1]", "", "", 80, "/", "", "", "/"},
    {"http://[fe80::1%25eth0]/", false, "", "", "", "", 0, "", "", "", "/"},
    {"http://[::1/", false, "", "", "", "", 0, "", "", "", "/"},
    {"http://[::1]x/", false, "", "", "", "", 0, "", "", "", "/"},
    {"http://[g::1]/", false, "", "", "", "", 0, "", "", "", "/"},
    {"http://::1/", false, "", "", "", "", 0, "", "", "", "/"},
    {"http://[]/", false, "", "", "", "", 0, "", "", "", "/"},
    {"http://u@[::1]:81/", true, "http", "[::1]", "u", "", 81, "/", "", "", "/"},
    {"http://127.0.0.1/", true, "http", "127.0.0.1", "", "", 80, "/", "", "", "/"},
    {"http://0x7f.1/", true, "http", "0x7f.1", "", "", 80, "/", "", "", "/"},
    {"http://2130706433/", true, "http", "2130706433", "", "", 80, "/", "", "", "/"},
    {"http://127.1/", true, "http", "127.1", "", "", 80, "/", "", "", "/"},
    // Backslashes.
    {"http://h\\a\\f.zip", false, "", "", "", "", 0, "", "", "", "/"},
    {"http:\\\\h\\a", false, "", "", "", "", 0, "", "", "", "/"},
    {"http://h\\@evil/", true, "http", "evil", "h\\", "", 80, "/", "", "", "/"},
    // No scheme, and blanks around the text.
    {"h/x.zip", false, "", "", "", "", 0, "", "", "", "/"},
    {"f.zip", false, "", "", "", "", 0, "", "", "", "/"},
    {"", false, "", "", "", "", 0, "", "", "", "/"},
    {"www.example.com/a", false, "", "", "", "", 0, "", "", "", "/"},
    {"www.example.com:8080/a", false, "", "", "", "", 0, "", "", "", "/"},
    {"//h/x", false, "", "", "", "", 0, "", "", "", "/"},
    {"/a/b", false, "", "", "", "", 0, "", "", "", "/"},
    {"user:pw@h/x", false, "", "", "", "", 0, "", "", "", "/"},
    {"  http://h/  ", false, "", "", "", "", 0, "", "", "", "/"},
    // Query and fragment: right after the host, holding "/", "#" before "?".
    {"http://h?x=/y", true, "http", "h", "", "", 80, "", "?x=/y", "", "/"},
    {"http://h#frag", true, "http", "h", "", "", 80, "", "#frag", "", "/"},
    {"http://h?q", true, "http", "h", "", "", 80, "", "?q", "", "/"},
    {"http://h/p.php?u=/x/y", true, "http", "h", "", "", 80, "/p.php", "?u=/x/y", "p.php", "/"},
    {"http://h/a#b?c", true, "http", "h", "", "", 80, "/a", "#b?c", "a", "/"},
    {"http://h/a?b#c/d", true, "http", "h", "", "", 80, "/a", "?b#c/d", "a", "/"},
    {"http://h/a/f.htm#top#2", true, "http", "h", "", "", 80, "/a/f.htm", "#top#2", "f.htm", "/a/f.htm"},
    {"http://h/a#b/c", true, "http", "h", "", "", 80, "/a", "#b/c", "a", "/"},
    {"http://h/?", true, "http", "h", "", "", 80, "/", "?", "", "/"},
    {"http://h/#", true, "http", "h", "", "", 80, "/", "#", "", "/"},
    // Paths: folders, empty segments, dot segments.
    {"http://h/dir", true, "http", "h", "", "", 80, "/dir", "", "dir", "/"},
    {"http://h/dir/", true, "http", "h", "", "", 80, "/dir/", "", "", "/dir/"},
    {"http://h/dir.x/", true, "http", "h", "", "", 80, "/dir.x/", "", "", "/dir.x/"},
    {"http://h//", true, "http", "h", "", "", 80, "//", "", "", "//"},
    {"http://h//x", true, "http", "h", "", "", 80, "//x", "", "x", "//x/"},
    {"http://h/..//../x", true, "http", "h", "", "", 80, "/..//../x", "", "x", "/..//../x/"},
    // Percent escapes, blanks, non-ASCII and control characters.
    {"http://h/a%20b/c%2Fd", true, "http", "h", "", "", 80, "/a%20b/c%2Fd", "", "c%2Fd", "/a%20b/c%2Fd/"},
    {"http://ex%61mple.com/", true, "http", "ex%61mple.com", "", "", 80, "/", "", "", "/"},
    {"http://h%2F/", true, "http", "h%2F", "", "", 80, "/", "", "", "/"},
    {"http://h/%zz", true, "http", "h", "", "", 80, "/%zz", "", "%zz", "/"},
    {"http://h/a b/c d.zip", true, "http", "h", "", "", 80, "/a b/c d.zip", "", "c d.zip", "/a b/c d.zip"},
    {"http://h st/", false, "", "", "", "", 0, "", "", "", "/"},
    {"http://bücher.example/straße/ä.zip", true, "http", "bücher.example", "", "", 80, "/straße/ä.zip", "",
     "ä.zip", "/straße/ä.zip"},
    {"http://BÜCHER.example/", true, "http", "BÜCHER.example", "", "", 80, "/", "", "", "/"},
    {"http://h/ü?ö#ß", true, "http", "h", "", "", 80, "/ü", "?ö#ß", "ü", "/"},
    {"http://h/a\011b", false, "", "", "", "", 0, "", "", "", "/"},
    {"http://h\011/", false, "", "", "", "", 0, "", "", "", "/"},
    {"http://h/\177", false, "", "", "", "", 0, "", "", "", "/"},
    {"http://h/a\012b", false, "", "", "", "", 0, "", "", "", "/"},
    // Garbage and other schemes.
    {"://h/x", false, "", "", "", "", 0, "", "", "", "/"},
    {"http:/h/x", false, "", "", "", "", 0, "", "", "", "/"},
    {"http:h", false, "", "", "", "", 0, "", "", "", "/"},
    {"http://", false, "", "", "", "", 0, "", "", "", "/"},
    {"http:///etc/passwd", false, "", "", "", "", 0, "", "", "", "/"},
    {"mailto:a@b", false, "", "", "", "", 0, "", "", "", "/"},
    {"javascript:alert(1)", false, "", "", "", "", 0, "", "", "", "/"},
    {"see http://h/x", false, "", "", "", "", 0, "", "", "", "/"},
    {"a://b://c", false, "", "", "", "", 0, "", "", "", "/"},
    {"x?y=http://h/z", false, "", "", "", "", 0, "", "", "", "/"},
    {"file:///etc/passwd", false, "", "", "", "", 0, "", "", "", "/"},
    {"gopher://h/", false, "", "", "", "", 0, "", "", "", "/"},
    {"ws://h/", false, "", "", "", "", 0, "", "", "", "/"},
    {"foo://h/", false, "", "", "", "", 0, "", "", "", "/"},
    {"h++p://h/", false, "", "", "", "", 0, "", "", "", "/"},
    {"1http://h/", false, "", "", "", "", 0, "", "", "", "/"},
    // Characters a host name may or may not hold.
    {"http://-h-/", true, "http", "-h-", "", "", 80, "/", "", "", "/"},
    {"http://h_/", true, "http", "h_", "", "", 80, "/", "", "", "/"},
    {"http://h!/", true, "http", "h!", "", "", 80, "/", "", "", "/"},
    {"http://a,b/", true, "http", "a,b", "", "", 80, "/", "", "", "/"},
    {"http://*.h/", true, "http", "*.h", "", "", 80, "/", "", "", "/"},
    {"http://h./", true, "http", "h.", "", "", 80, "/", "", "", "/"},
    {"http://a<b/", false, "", "", "", "", 0, "", "", "", "/"},
    {"http://a{b/", false, "", "", "", "", 0, "", "", "", "/"},
    {"http://a|b/", false, "", "", "", "", 0, "", "", "", "/"},
    {"http://a^b/", false, "", "", "", "", 0, "", "", "", "/"},
    // More host forms: numbers, escapes, zone ids.
    {"http://256.1.1.1/", true, "http", "256.1.1.1", "", "", 80, "/", "", "", "/"},
    {"http://1.2.3.4.5/", true, "http", "1.2.3.4.5", "", "", 80, "/", "", "", "/"},
    {"http://0x/", true, "http", "0x", "", "", 80, "/", "", "", "/"},
    {"http://1.2.3.4./", true, "http", "1.2.3.4.", "", "", 80, "/", "", "", "/"},
    {"http://h:+80/", false, "", "", "", "", 0, "", "", "", "/"},
    {"http://%68/", true, "http", "%68", "", "", 80, "/", "", "", "/"},
    {"http://h%00x/", true, "http", "h%00x", "", "", 80, "/", "", "", "/"},
    {"http://h%0ax/", true, "http", "h%0ax", "", "", 80, "/", "", "", "/"},
    {"http://%FF/", true, "http", "%FF", "", "", 80, "/", "", "", "/"},
    {"http://[::1%eth0]/", false, "", "", "", "", 0, "", "", "", "/"},
    {"http://u%40v@h/", true, "http", "h", "u%40v", "", 80, "/", "", "", "/"},
    {"http://h\001x/", false, "", "", "", "", 0, "", "", "", "/"},
    {"HTTP://[::1]:0081/", true, "HTTP", "[::1]", "", "", 81, "/", "", "", "/"},
    {"http://h/a.b.c/d?e.f#g.h", true, "http", "h", "", "", 80, "/a.b.c/d", "?e.f#g.h", "d", "/a.b.c/d/"},
    {"http://h/page.exe", true, "http", "h", "", "", 80, "/page.exe", "", "page.exe", "/"},
};

TEST(UrlReadings, Crack) {
    TCrackUrl url; // one object for every row, as the engine reuses it
    for (const CrackRow &r : crackRows) {
        EXPECT_EQ(url.Crack(r.url), r.cracked) << r.url;
        EXPECT_EQ(url.Scheme, r.scheme) << r.url;
        EXPECT_EQ(url.HostName, r.host) << r.url;
        EXPECT_EQ(url.SiteHost, r.host) << r.url;
        EXPECT_EQ(url.UserName, r.user) << r.url;
        EXPECT_EQ(url.Password, r.password) << r.url;
        EXPECT_EQ(url.Port, r.port) << r.url;
        EXPECT_EQ(url.PathWithFile, r.pathWithFile) << r.url;
        EXPECT_EQ(url.ExtraInfo, r.extra) << r.url;
        EXPECT_EQ(url.FileName, r.fileName) << r.url;
        EXPECT_EQ(url.Path, r.path) << r.url;
    }
}

// The document name of a reply without a type, and of an HTML reply.
struct DocumentRow {
    const char *url, *plain, *html;
};

const DocumentRow documentRows[] = {
    // Ordinary URLs, letter case, default and explicit ports.
    {"http://h/a/b/f.zip", "f.zip", "f.zip"},
    {"https://Example.COM:8443/Dir/File.ZIP?Q=1#Frag", "File.ZIP", "File.ZIP"},
    {"HTTP://WWW.Example.Com/", "document.htm", "document.htm"},
    {"HtTpS://h", "document.htm", "document.htm"},
    {"ftp://u:p@h:21/x", "x", "x.htm"},
    {"ftp://h/", "document.htm", "document.htm"},
    {"http://h", "document.htm", "document.htm"},
    {"http://h/", "document.htm", "document.htm"},
    {"http://h:8080", "document.htm", "document.htm"},
    // Port text: empty, zero, leading zeros, out of range, not a number.
    {"http://h:/x", "x", "x.htm"},
    {"http://h:0/", "document.htm", "document.htm"},
    {"http://h:080/", "document.htm", "document.htm"},
    {"http://h:65535/", "document.htm", "document.htm"},
    {"http://h:65536/", "document.htm", "document.htm"},
    {"http://h:99999999999999999999/", "document.htm", "document.htm"},
    {"http://h:8a/", "document.htm", "document.htm"},
    {"http://h:-1/", "document.htm", "document.htm"},
    {"http://h: 80/", "document.htm", "document.htm"},
    {"http://h:80:80/", "document.htm", "document.htm"},
    {"HTTP://H.EXAMPLE:443/", "document.htm", "document.htm"},
    {"https://h:443/", "document.htm", "document.htm"},
    // User information, with "@" and ":" in it, and the tricks that hide a host behind it.
    {"http://user@h/", "document.htm", "document.htm"},
    {"http://user:pw@h:81/p", "p", "p.htm"},
    {"http://u:p:q@h/", "document.htm", "document.htm"},
    {"http://u@v@h/", "document.htm", "document.htm"},
    {"http://good.example@evil.example/", "document.htm", "document.htm"},
    {"http://good.example:80@evil.example/", "document.htm", "document.htm"},
    {"http://evil.example\\@good.example/", "document.htm", "document.htm"},
    {"http://evil.example#@good.example/", "document.htm", "document.htm"},
    {"http://evil.example?@good.example/", "document.htm", "document.htm"},
    {"http://good.example/@evil.example/", "document.htm", "document.htm"},
    {"http://evil.example%2F@good.example/", "document.htm", "document.htm"},
    {"http://evil.example%40good.example/", "document.htm", "document.htm"},
    {"http://@h/", "document.htm", "document.htm"},
    {"http://:@h/", "document.htm", "document.htm"},
    {"http://u:p@/", "document.htm", "document.htm"},
    {"http://u:p@h:x@y/", "document.htm", "document.htm"},
    // IP literals, and numbers curl reads as IPv4 addresses.
    {"http://[::1]/", "document.htm", "document.htm"},
    {"http://[::1]:8080/x", "x", "x.htm"},
    {"http://[0:0:0:0:0:0:0:1]/", "document.htm", "document.htm"},
    {"http://[::FFFF:127.0.0.1]/", "document.htm", "document.htm"},
    {"http://[fe80::1%25eth0]/", "document.htm", "document.htm"},
    {"http://[::1/", "document.htm", "document.htm"},
    {"http://[::1]x/", "document.htm", "document.htm"},
    {"http://[g::1]/", "document.htm", "document.htm"},
    {"http://::1/", "document.htm", "document.htm"},
    {"http://[]/", "document.htm", "document.htm"},
    {"http://u@[::1]:81/", "document.htm", "document.htm"},
    {"http://127.0.0.1/", "document.htm", "document.htm"},
    {"http://0x7f.1/", "document.htm", "document.htm"},
    {"http://2130706433/", "document.htm", "document.htm"},
    {"http://127.1/", "document.htm", "document.htm"},
    // Backslashes.
    {"http://h\\a\\f.zip", "document.htm", "document.htm"},
    {"http:\\\\h\\a", "http:\\\\h\\a", "http:\\\\h\\a.htm"},
    {"http://h\\@evil/", "document.htm", "document.htm"},
    // No scheme, and blanks around the text.
    {"h/x.zip", "x.zip", "x.zip"},
    {"f.zip", "f.zip", "f.zip"},
    {"", "document.htm", "document.htm"},
    {"www.example.com/a", "a", "a.htm"},
    {"www.example.com:8080/a", "a", "a.htm"},
    {"//h/x", "x", "x.htm"},
    {"/a/b", "b", "b.htm"},
    {"user:pw@h/x", "x", "x.htm"},
    {"  http://h/  ", "  ", "  .htm"},
    // Query and fragment: right after the host, holding "/", "#" before "?".
    {"http://h?x=/y", "y", "y.htm"},
    {"http://h#frag", "document.htm", "document.htm"},
    {"http://h?q", "document.htm", "document.htm"},
    {"http://h/p.php?u=/x/y", "p.php", "p.php"},
    {"http://h/a#b?c", "a", "a.htm"},
    {"http://h/a?b#c/d", "a", "a.htm"},
    {"http://h/a/f.htm#top#2", "f.htm", "f.htm"},
    {"http://h/a#b/c", "a", "a.htm"},
    {"http://h/?", "document.htm", "document.htm"},
    {"http://h/#", "document.htm", "document.htm"},
    // Paths: folders, empty segments, dot segments.
    {"http://h/dir", "dir", "dir.htm"},
    {"http://h/dir/", "document.htm", "document.htm"},
    {"http://h/dir.x/", "document.htm", "document.htm"},
    {"http://h//", "document.htm", "document.htm"},
    {"http://h//x", "x", "x.htm"},
    {"http://h/..//../x", "x", "x.htm"},
    // Percent escapes, blanks, non-ASCII and control characters.
    {"http://h/a%20b/c%2Fd", "c%2Fd", "c%2Fd.htm"},
    {"http://ex%61mple.com/", "document.htm", "document.htm"},
    {"http://h%2F/", "document.htm", "document.htm"},
    {"http://h/%zz", "%zz", "%zz.htm"},
    {"http://h/a b/c d.zip", "c d.zip", "c d.zip"},
    {"http://h st/", "document.htm", "document.htm"},
    {"http://bücher.example/straße/ä.zip", "ä.zip", "ä.zip"},
    {"http://BÜCHER.example/", "document.htm", "document.htm"},
    {"http://h/ü?ö#ß", "ü", "ü.htm"},
    {"http://h/a\011b", "a\011b", "a\011b.htm"},
    {"http://h\011/", "document.htm", "document.htm"},
    {"http://h/\177", "\177", "\177.htm"},
    {"http://h/a\012b", "a\012b", "a\012b.htm"},
    // Garbage and other schemes.
    {"://h/x", "x", "x.htm"},
    {"http:/h/x", "x", "x.htm"},
    {"http:h", "http:h", "http:h.htm"},
    {"http://", "document.htm", "document.htm"},
    {"http:///etc/passwd", "passwd", "passwd.htm"},
    {"mailto:a@b", "mailto:a@b", "mailto:a@b.htm"},
    {"javascript:alert(1)", "javascript:alert(1)", "javascript:alert(1).htm"},
    {"see http://h/x", "x", "x.htm"},
    {"a://b://c", "c", "c.htm"},
    {"x?y=http://h/z", "z", "z.htm"},
    {"file:///etc/passwd", "passwd", "passwd.htm"},
    {"gopher://h/", "document.htm", "document.htm"},
    {"ws://h/", "document.htm", "document.htm"},
    {"foo://h/", "document.htm", "document.htm"},
    {"h++p://h/", "document.htm", "document.htm"},
    {"1http://h/", "document.htm", "document.htm"},
    // Characters a host name may or may not hold.
    {"http://-h-/", "document.htm", "document.htm"},
    {"http://h_/", "document.htm", "document.htm"},
    {"http://h!/", "document.htm", "document.htm"},
    {"http://a,b/", "document.htm", "document.htm"},
    {"http://*.h/", "document.htm", "document.htm"},
    {"http://h./", "document.htm", "document.htm"},
    {"http://a<b/", "document.htm", "document.htm"},
    {"http://a{b/", "document.htm", "document.htm"},
    {"http://a|b/", "document.htm", "document.htm"},
    {"http://a^b/", "document.htm", "document.htm"},
    // More host forms: numbers, escapes, zone ids.
    {"http://256.1.1.1/", "document.htm", "document.htm"},
    {"http://1.2.3.4.5/", "document.htm", "document.htm"},
    {"http://0x/", "document.htm", "document.htm"},
    {"http://1.2.3.4./", "document.htm", "document.htm"},
    {"http://h:+80/", "document.htm", "document.htm"},
    {"http://%68/", "document.htm", "document.htm"},
    {"http://h%00x/", "document.htm", "document.htm"},
    {"http://h%0ax/", "document.htm", "document.htm"},
    {"http://%FF/", "document.htm", "document.htm"},
    {"http://[::1%eth0]/", "document.htm", "document.htm"},
    {"http://u%40v@h/", "document.htm", "document.htm"},
    {"http://h\001x/", "document.htm", "document.htm"},
    {"HTTP://[::1]:0081/", "document.htm", "document.htm"},
    {"http://h/a.b.c/d?e.f#g.h", "d", "d.htm"},
    {"http://h/page.exe", "page.exe", "page.htm"},
};

TEST(UrlReadings, DocumentName) {
    for (const DocumentRow &r : documentRows) {
        EXPECT_EQ(DocumentName(QString::fromUtf8(r.url), QString()), QString::fromUtf8(r.plain)) << r.url;
        EXPECT_EQ(DocumentName(QString::fromUtf8(r.url), QStringLiteral("text/html")),
                  QString::fromUtf8(r.html))
            << r.url;
    }
}

} // namespace
