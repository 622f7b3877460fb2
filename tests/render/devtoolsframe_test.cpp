/*
 * Tests the pieces that talk to the headless browser over its debugging pipe. SplitFrames cuts a
 * stream of bytes into NUL-ended messages, FrameMessage builds one such message, CookieParams
 * turns cookie-file lines into JSON cookie objects, and BrowserArguments builds the browser's
 * command line. Each test feeds fixed input and compares exact results, so any change to one of
 * these formats shows up here first.
 */
#include "render/devtoolsframe.h"
#include "render/renderer.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace {

// One table row holds the bytes received so far and the largest message allowed. It also holds the
// messages expected out, how many leading bytes count as used (the caller keeps the rest for its
// next read), and whether the size limit was broken.
struct FrameCase {
    const char *name;
    std::string input;
    std::size_t limit;
    std::vector<std::string> messages;
    std::size_t consumed;
    bool tooLong;
};

TEST(SplitFrames, TakesWholeMessagesAndKeepsTheRest) {
    const FrameCase cases[] = {
        {"nothing yet", "", 100, {}, 0, false},
        {"one unended", R"({"id":1)", 100, {}, 0, false},
        {"one", "{\"id\":1}\0"s, 100, {R"({"id":1})"}, 9, false},
        {"two and a half", "{}\0[1]\0{\"a\""s, 100, {"{}", "[1]"}, 7, false},
        // An empty frame says nothing and is skipped.
        {"empty frames", "\0\0{}\0"s, 100, {"{}"}, 5, false},
        // A message of exactly the limit passes; one byte more does not, ended or not.
        {"at the limit", "abcd\0"s, 4, {"abcd"}, 5, false},
        {"ended over the limit", "{}\0abcde\0{}\0"s, 4, {"{}"}, 3, true},
        {"unended over the limit", "abcde"s, 4, {}, 0, true},
    };
    // Consumed is checked as well as Messages. In "two and a half", "{}" plus its NUL is 3 bytes
    // and "[1]" plus its NUL is 4, which makes 7, and the unended {"a" is left for the next call.
    for (const FrameCase &c : cases) {
        const TFrameSplit split = SplitFrames(c.input, c.limit);
        EXPECT_EQ(split.Messages, c.messages) << c.name;
        EXPECT_EQ(split.Consumed, c.consumed) << c.name;
        EXPECT_EQ(split.TooLong, c.tooLong) << c.name;
    }
}

TEST(FrameMessage, EndsWithOneNulAndRefusesAnInnerOne) {
    EXPECT_EQ(FrameMessage(R"({"id":1})"), "{\"id\":1}\0"s);
    // A NUL inside the JSON would end the frame early on the reading side, so FrameMessage returns
    // an empty string instead of a frame.
    EXPECT_EQ(FrameMessage("{\"a\":\"\0\"}"s), "");
    // What one side frames the other splits back unchanged.
    const std::string json = R"({"method":"Page.navigate","params":{"url":"http://x/\u0000"}})";
    const TFrameSplit split = SplitFrames(FrameMessage(json) + FrameMessage(json));
    EXPECT_EQ(split.Messages, (std::vector<std::string>{json, json}));
}

TEST(CookieParams, KeepsEachCookieToItsOwnDomain) {
    // Each line holds the seven tab-separated fields of a cookie file: domain, subdomain flag,
    // path, secure, expiry, name and value. The line of plain text and the line with an empty
    // domain are dropped, so three objects come back.
    const QJsonArray cookies = CookieParams({
        "example.com\tFALSE\t/\tFALSE\t0\thost\tone",
        ".example.org\tTRUE\t/shop\tTRUE\t2000000000\tdomain\ttwo",
        "#HttpOnly_sub.example.net\tTRUE\t/\tFALSE\t0\tsecret\tthree",
        "not a cookie line",
        "\tFALSE\t/\tFALSE\t0\tnohost\tx",
    });
    ASSERT_EQ(cookies.size(), 3);
    const QJsonObject host = cookies[0].toObject();
    // A host cookie is set through its host's URL, never as a domain cookie.
    EXPECT_EQ(host.value("url").toString(), "http://example.com/");
    EXPECT_FALSE(host.contains("domain"));
    const QJsonObject domain = cookies[1].toObject();
    EXPECT_EQ(domain.value("domain").toString(), ".example.org");
    EXPECT_EQ(domain.value("path").toString(), "/shop");
    EXPECT_TRUE(domain.value("secure").toBool());
    EXPECT_EQ(domain.value("expires").toDouble(), 2000000000.0);
    // The #HttpOnly_ prefix is taken off the domain and becomes the httpOnly flag. With the
    // subdomain flag TRUE, the domain is given a leading dot.
    const QJsonObject httpOnly = cookies[2].toObject();
    EXPECT_EQ(httpOnly.value("domain").toString(), ".sub.example.net");
    EXPECT_TRUE(httpOnly.value("httpOnly").toBool());
}

// The third argument decides the sandbox: true keeps it, false adds --no-sandbox. The pipe stands
// in for a debugging port, so no port flag may appear anywhere in the joined line.
TEST(BrowserArguments, PipeProfileSandboxAndProxy) {
    TRendererSettings settings;
    QStringList args = BrowserArguments("/tmp/p", settings, true);
    EXPECT_TRUE(args.contains("--remote-debugging-pipe"));
    EXPECT_TRUE(args.contains("--user-data-dir=/tmp/p"));
    EXPECT_FALSE(args.contains("--no-sandbox"));
    EXPECT_FALSE(args.join(' ').contains("remote-debugging-port"));
    settings.Agent = "Agent/1.0 (with spaces)";
    // An agent containing spaces must come out as a single list entry, not split at its spaces.
    EXPECT_TRUE(BrowserArguments("/tmp/p", settings, true).contains("--user-agent=Agent/1.0 (with spaces)"));
    settings.Proxy = "http://127.0.0.1:3128";
    args = BrowserArguments("/tmp/p", settings, false);
    EXPECT_TRUE(args.contains("--no-sandbox"));
    EXPECT_TRUE(args.contains("--proxy-server=http://127.0.0.1:3128"));
    settings.Proxy = "direct";
    EXPECT_TRUE(BrowserArguments("/tmp/p", settings, true).contains("--no-proxy-server"));
}

} // namespace
