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

} // namespace
