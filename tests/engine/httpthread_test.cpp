#include "engine/httpthread.h"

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

TEST(CookieLineFor, CookieIsBoundToTheTargetHost) {
    TCrackUrl target;
    ASSERT_TRUE(target.Crack("http://Www.Example.com/dir/page.htm"));
    EXPECT_EQ(CookieLineFor("sid=abc", target), "www.example.com\tFALSE\t/dir\tFALSE\t0\tsid\tabc");
    EXPECT_EQ(CookieLineFor("sid=abc; Path=/; Secure; HttpOnly", target),
              "www.example.com\tFALSE\t/\tTRUE\t0\tsid\tabc");
    EXPECT_EQ(CookieLineFor("a=b; Domain=.example.com", target), ".example.com\tTRUE\t/dir\tFALSE\t0\ta\tb");
    // A cookie for someone else's domain, or without a name, is not stored.
    EXPECT_EQ(CookieLineFor("a=b; Domain=other.com", target), "");
    EXPECT_EQ(CookieLineFor("a=b; Domain=ample.com", target), "");
    EXPECT_EQ(CookieLineFor("novalue", target), "");
    EXPECT_EQ(CookieLineFor("=x", target), "");
}

TEST(RequestUrl, OnlyHttpOrHttpsWithoutCredentialsOrFragment) {
    TCrackUrl url;
    ASSERT_TRUE(url.Crack("http://user:pw@host.example/a b/c.htm?x=1#frag"));
    EXPECT_EQ(RequestUrl(url), "http://host.example:80/a%20b/c.htm?x=1");
    ASSERT_TRUE(url.Crack("https://host.example/"));
    EXPECT_EQ(RequestUrl(url), "https://host.example:443/");
    ASSERT_TRUE(url.Crack("ftp://host.example/file.zip"));
    EXPECT_EQ(RequestUrl(url), "http://host.example:21/file.zip");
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

} // namespace
