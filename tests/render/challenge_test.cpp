#include "render/rendertab.h"

#include <gtest/gtest.h>

namespace {

struct ChallengeCase {
    const char *name;
    std::string url;
    bool proxy;
    std::optional<std::string> user; // what is given; nullopt: the challenge is cancelled
};

// The site's credentials go to their own origin only: another scheme, host or port, a
// look-alike host or a URL that hides a host in its user part gets nothing; the proxy's go
// to the proxy; and a URL that refused them once is not given them again.
TEST(AnswerChallenge, CredentialsGoOnlyToTheirOwnOrigin) {
    TRenderRequest request;
    request.CredentialsOrigin = "http://www.example.com/start/";
    request.UserName = "site-user";
    request.Password = "site-secret";
    TRendererSettings settings;
    settings.ProxyUser = "proxy-user";
    settings.ProxyPassword = "proxy-secret";
    const ChallengeCase cases[] = {
        {"same origin, other path", "http://www.example.com/private/a.json", false, "site-user"},
        {"default port written out", "http://WWW.example.com:80/b", false, "site-user"},
        {"other port", "http://www.example.com:8080/c", false, std::nullopt},
        {"other scheme", "https://www.example.com/d", false, std::nullopt},
        {"sub-domain", "http://cdn.www.example.com/e", false, std::nullopt},
        {"look-alike", "http://www.example.com.evil.test/f", false, std::nullopt},
        {"host in the user part", "http://www.example.com@evil.test/g", false, std::nullopt},
        {"not a URL", "::", false, std::nullopt},
        {"the proxy", "http://anywhere.test/h", true, "proxy-user"},
    };
    for (const ChallengeCase &c : cases) {
        std::set<std::string> answered;
        const auto given = AnswerChallenge(c.url, c.proxy, request, settings, answered);
        ASSERT_EQ(given.has_value(), c.user.has_value()) << c.name;
        if (given) {
            EXPECT_EQ(given->UserName, *c.user) << c.name;
            // Refused once: cancelled the second time.
            EXPECT_FALSE(AnswerChallenge(c.url, c.proxy, request, settings, answered)) << c.name;
        }
    }
    // Without credentials nothing is given, whatever the origin.
    std::set<std::string> answered;
    EXPECT_FALSE(AnswerChallenge("http://www.example.com/x", false, TRenderRequest{}, settings, answered));
    EXPECT_FALSE(AnswerChallenge("http://proxy/", true, request, TRendererSettings{}, answered));
}

// The timer watch goes where it changes neither the page's mode (after the doctype) nor
// its character set (after the meta tag that names it, which must stay in the first 1024
// bytes), and ahead of every script of the page.
TEST(WithTimerWatch, GoesAheadOfThePagesScriptsAndAfterItsCharsetAndDoctype) {
    struct Case {
        const char *name;
        std::string html, before; // the watch comes right after `before`
    };
    const Case cases[] = {
        {"charset meta", "<!DOCTYPE html><html><head><meta charset=utf-8><script>x</script>",
         "<!DOCTYPE html><html><head><meta charset=utf-8>"},
        {"http-equiv", "<HTML><HEAD><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=latin1\">",
         "<HTML><HEAD><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=latin1\">"},
        {"head", "<!doctype html><html lang=en><head><title>t</title>",
         "<!doctype html><html lang=en><head>"},
        {"html only", "<!DOCTYPE html>\n<html><body>", "<!DOCTYPE html>\n<html>"},
        {"doctype only", "<!DOCTYPE html><p>text", "<!DOCTYPE html>"},
        {"bare", "<p>text", ""},
        {"empty", "", ""},
        // A charset named beyond the first 1024 bytes is not the document's.
        {"late charset", "<head>" + std::string(1100, ' ') + "<meta charset=utf-8>", "<head>"},
    };
    for (const Case &c : cases) {
        const std::string out = WithTimerWatch(c.html);
        EXPECT_EQ(out.substr(0, c.before.size()), c.before) << c.name;
        EXPECT_EQ(out.compare(c.before.size(), 8, "<script>"), 0) << c.name;
        const std::size_t end = out.find("</script>", c.before.size()) + 9;
        EXPECT_EQ(out.substr(end), c.html.substr(c.before.size())) << c.name;
    }
}

} // namespace
