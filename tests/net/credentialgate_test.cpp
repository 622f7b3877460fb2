#include "net/credentialgate.h"

#include <gtest/gtest.h>

namespace {

struct GateRow {
    const char *url, *credentialsOrigin;
    bool sent;
};

// Credentials go only where libcurl connects, and only when that is their own origin.
// The hostile rows hide a host behind user information, backslashes, "@" in the path,
// escapes or other forms of an address.
const GateRow gateRows[] = {
    {"http://h/a", "http://h/", true},
    {"HTTP://H:80/a", "http://h", true},
    {"  http://h/a  ", "h", true}, // blanks around, and no scheme: http
    {"http://u:p@h/a", "http://h/", true},
    {"http://h:81/", "http://h/", false},
    {"https://h/", "http://h/", false},
    {"http://h.example/", "http://h.example./", false}, // same host to DNS, other text: closed
    {"http://h@evil/", "http://h/", false},
    {"http://h:80@evil/", "http://h/", false},
    {"http://h/@evil/", "http://evil/", false},
    {"http://h\\@evil/", "http://h/", false},
    {"http://h\\@evil/", "http://evil/", true}, // libcurl connects to evil too
    {"http://evil\\@h/", "http://h/", true},
    {"http://h#@evil/", "http://h/", true}, // the authority ends at "#"
    {"http://h?@evil/", "http://evil/", false},
    {"http://u@v@h/", "http://h/", false},   // two "@": the readings differ, nothing is sent
    {"http://u@v@h/", "http://v@h/", false}, // ... whichever side holds them
    {"http://h%2F@evil/", "http://h/", false},
    {"http://evil%40h/", "http://h/", false},
    {"http://ex%61mple/", "http://example/", true},
    {"http://127.1/", "http://127.0.0.1/", true},
    {"http://2130706433/", "http://127.0.0.1/", true},
    {"http://[0:0::1]:8080/", "http://[::1]:8080/", true},
    {"http://[::1]x/", "http://[::1]/", false},
    // libcurl reads "http:///h/" as host h; the split reads no host: closed.
    {"http:///h/", "http://h/", false},
    {"http://h/", "http:///h/", false},
    {"http://h/", "", false},
    {"", "", false},
    {"ftp://h/", "http://h/", false},
    {"gopher://h/", "gopher://h/", false}, // no origin the program fetches
};

TEST(CredentialGate, SendsOnlyToTheirOriginWhereCurlConnects) {
    for (const GateRow &r : gateRows) {
        const QString url = QString::fromUtf8(r.url), origin = QString::fromUtf8(r.credentialsOrigin);
        EXPECT_EQ(CredentialsMayGo(url, origin), r.sent)
            << r.url << " with credentials of " << r.credentialsOrigin;
        // What the gate must never do: send to a host libcurl does not read as the origin.
        if (CredentialsMayGo(url, origin)) {
            EXPECT_TRUE(CurlOrigin(url).valid()) << r.url;
            EXPECT_EQ(CurlOrigin(url), CurlOrigin(origin)) << r.url;
        }
    }
}

TEST(CredentialGate, CurlOrigin) {
    EXPECT_EQ(CurlOrigin("HTTP://Site.Example/x"), (UrlOrigin{"http", "site.example", 80}));
    EXPECT_EQ(CurlOrigin("http://h\\@evil/").Host, "evil");
    EXPECT_EQ(CurlOrigin("http:///h/").Host, "h");
    EXPECT_FALSE(CurlOrigin("http://u@v@h/").valid());
    EXPECT_FALSE(CurlOrigin("").valid());
}

} // namespace
