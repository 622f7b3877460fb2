#include "engine/crawl/fetchreason.h"
#include "engine/crawl/httpheaders.h"

#include <gtest/gtest.h>

namespace {

TEST(RetargetValue, FirstMatchingLineGivesTheValue) {
    const std::string response = "HTTP/1.1 302 Found\r\nServer: x\r\nLocation:   /next/page.htm extra\r\n"
                                 "Location: /second\r\n\r\n";
    EXPECT_EQ(RetargetValue(response, "location"), "/next/page.htm");
    // The key matches anywhere in the line, in any letter case, and the character after
    // it is skipped whatever it is.
    EXPECT_EQ(RetargetValue("X-Content-LOCATIONx/abs\r\n", "location"), "/abs");
    EXPECT_EQ(RetargetValue("GET /a/b?c=d HTTP/1.1\r\nHost: h\r\n\r\n", "get"), "/a/b?c=d");
    EXPECT_EQ(RetargetValue("Location:\r\n", "location"), "");
    EXPECT_EQ(RetargetValue("HTTP/1.1 302 Found\r\n\r\n", "location"), std::nullopt);
    // Lines of five characters or fewer never match.
    EXPECT_EQ(RetargetValue("get x\r\nget /long\r\n", "get"), "/long");
}

TEST(HeaderValue, NamedLineIgnoringCase) {
    const std::string text =
        "HTTP/1.1 200 OK\r\ncontent-TYPE:  text/html; charset=x \r\nContent-Length: 42\r\n\r\n";
    EXPECT_EQ(HeaderValue(text, "Content-Type"), "text/html; charset=x");
    EXPECT_EQ(HeaderValue(text, "content-length"), "42");
    EXPECT_EQ(HeaderValue(text, "Set-Cookie"), std::nullopt);
    EXPECT_EQ(HeaderValue("X-Content-Type: no\r\n", "Content-Type"), std::nullopt);
}

TEST(RequestUrl, OnlyHttpOrHttpsWithoutCredentialsOrFragment) {
    TCrackUrl url;
    ASSERT_TRUE(url.Crack("http://user:pw@host.example/a b/c.htm?x=1#frag"));
    EXPECT_EQ(RequestUrl(url), "http://host.example:80/a%20b/c.htm?x=1");
    ASSERT_TRUE(url.Crack("https://host.example/"));
    EXPECT_EQ(RequestUrl(url), "https://host.example:443/");
    ASSERT_TRUE(url.Crack("ftp://host.example/file.zip"));
    EXPECT_EQ(RequestUrl(url), "http://host.example:21/file.zip");
    // A scheme written in capitals is still https, not plain http to port 443.
    ASSERT_TRUE(url.Crack("HTTPS://host.example/x"));
    EXPECT_EQ(RequestUrl(url), "https://host.example:443/x");
}

TEST(HidePasswords, PasswordsOfUrlsAreMasked) {
    EXPECT_EQ(HidePasswords("starting download for http://bob:secret@h.example/x"),
              "starting download for http://bob:***@h.example/x");
    EXPECT_EQ(HidePasswords("a http://u:p@h/ and https://v:q@k:81/?a@b"),
              "a http://u:***@h/ and https://v:***@k:81/?a@b");
    EXPECT_EQ(HidePasswords("http://user@h/ http://h/p@x"), "http://user@h/ http://h/p@x");
}

TEST(HideAuthorization, CredentialsOfAuthorizationLinesAreMasked) {
    EXPECT_EQ(
        HideAuthorization("GET / HTTP/1.1\r\nAuthorization: Basic YWxpY2U6c2VjcmV0\r\n"
                          "proxy-authorization: Basic eDp5\r\nHost: h\r\n\r\n"),
        "GET / HTTP/1.1\r\nAuthorization: Basic ***\r\nproxy-authorization: Basic ***\r\nHost: h\r\n\r\n");
}

TEST(StatusTextOfLine, CodeAndTheServersWords) {
    EXPECT_EQ(StatusTextOfLine("HTTP/1.1 404 Not Found\r\n"), "404 Not Found");
    EXPECT_EQ(StatusTextOfLine("HTTP/2 200 \r\n"), "200");
    EXPECT_EQ(StatusTextOfLine("HTTP/1.1 500 Bad\x01\x7fThing"), "500 BadThing");
    EXPECT_EQ(StatusTextOfLine("HTTP/1.1 " + std::string(300, 'x')), "");
    EXPECT_EQ(StatusTextOfLine("HTTP/1.1 418 " + std::string(300, 'x')).size(), 100u);
    EXPECT_EQ(StatusTextOfLine("garbage"), "");
}

TEST(StatusReason, ServersWordsOrTheStandardPhrase) {
    EXPECT_EQ(StatusReason(404, "404 Not Found"), "404 Not Found");
    EXPECT_EQ(StatusReason(404, "404 Gone Fishing"), "404 Gone Fishing");
    EXPECT_EQ(StatusReason(503, "503"), "503 Service Unavailable");
    EXPECT_EQ(StatusReason(401, ""), "401 Unauthorized");
    // A text that is not this status's own is not trusted.
    EXPECT_EQ(StatusReason(404, "200 OK"), "404 Not Found");
    EXPECT_EQ(StatusReason(599, ""), "HTTP status 599");
    EXPECT_EQ(StatusReason(0, ""), "no answer");
}

TEST(TransferReason, EachFailureNamesItsCause) {
    const std::pair<std::pair<CURLcode, long>, std::string> cases[] = {
        {{CURLE_COULDNT_CONNECT, ECONNREFUSED}, "connection refused"},
        {{CURLE_COULDNT_CONNECT, EHOSTUNREACH}, "host unreachable"},
        {{CURLE_COULDNT_CONNECT, 0}, "could not connect"},
        {{CURLE_COULDNT_RESOLVE_HOST, 0}, "host not found"},
        {{CURLE_OPERATION_TIMEDOUT, 0}, "time-out after 30 s"},
        {{CURLE_PEER_FAILED_VERIFICATION, 0}, "certificate not trusted"},
        {{CURLE_RECV_ERROR, ECONNRESET}, "connection reset"},
        {{CURLE_GOT_NOTHING, 0}, "empty reply from server"},
    };
    for (const auto &[input, reason] : cases)
        EXPECT_EQ(TransferReason(input.first, input.second, 30), reason) << input.first;
    // Anything else still says something.
    EXPECT_FALSE(TransferReason(CURLE_FILESIZE_EXCEEDED, 0, 30).empty());
}

TEST(UriScheme, SchemeOfAReference) {
    EXPECT_EQ(UriScheme("FTP://host/x"), "ftp");
    EXPECT_EQ(UriScheme("file:///etc/passwd"), "file");
    EXPECT_EQ(UriScheme("https://h/"), "https");
    EXPECT_EQ(UriScheme("mailto:a@b"), "mailto");
    EXPECT_EQ(UriScheme("/relative:colon"), "");
    EXPECT_EQ(UriScheme("page.htm?a=b:c"), "");
    EXPECT_EQ(UriScheme("//other.host/x"), "");
    EXPECT_EQ(UriScheme("1http://x"), "");
    EXPECT_TRUE(IsWebScheme("HTTPS"));
    EXPECT_FALSE(IsWebScheme("ftp"));
}

TEST(OfferedAuth, SchemesOfTheChallenges) {
    struct Case {
        std::string headers;
        bool basic, digest, other;
    };
    const Case cases[] = {
        {"WWW-Authenticate: Basic realm=\"a\"\r\n", true, false, false},
        {"www-authenticate: Digest realm=\"a, Basic b\", nonce=\"x\", qop=\"auth\"\r\n", false, true, false},
        // Several challenges in one line, and in several lines.
        {"WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", Basic realm=\"r\"\r\n", true, true, false},
        {"WWW-Authenticate: Negotiate\r\nWWW-Authenticate: NTLM\r\n", false, false, true},
        {"WWW-Authenticate: Bearer realm=\"x\"\r\nWWW-Authenticate: basic\r\n", true, false, true},
        // Other headers do not count.
        {"Proxy-Authenticate: Basic realm=\"p\"\r\nX-WWW-Authenticate: Digest\r\n", false, false, false},
        {"WWW-Authenticate:\r\n", false, false, false},
    };
    for (const Case &c : cases) {
        const TAuthOffer offer = OfferedAuth(c.headers, "WWW-Authenticate");
        EXPECT_EQ(offer.Basic, c.basic) << c.headers;
        EXPECT_EQ(offer.Digest, c.digest) << c.headers;
        EXPECT_EQ(offer.Other, c.other) << c.headers;
    }
}

} // namespace
