#include "engine/crawl/fetchsettings.h"

#include <gtest/gtest.h>

namespace {

// The site's credentials go to the starting URL's scheme, host and port, and nowhere else.
TEST(FetchSettings, CredentialsGoOnlyToTheOriginTheyBelongTo) {
    FetchSettings settings;
    ASSERT_TRUE(settings.CredentialsOrigin.Crack("http://User:Pw@Site.example/start/page.htm"));
    const struct {
        const char *url;
        bool receives;
    } cases[] = {
        {"http://site.example/other/path?q=1", true}, // another page of the site
        {"HTTP://SITE.EXAMPLE:80/", true},            // letter case and the default port
        {"http://site.example:8080/", false},         // another port
        {"https://site.example/", false},             // another scheme
        {"http://evil.example/?site.example", false}, // another host
        {"http://site.example.evil.example/", false}, // a host that only begins alike
        {"http://site.example@evil.example/", false}, // a user name that looks like the host
    };
    for (const auto &c : cases) {
        TCrackUrl url;
        ASSERT_TRUE(url.Crack(c.url)) << c.url;
        EXPECT_EQ(settings.CredentialsGoTo(url), c.receives) << c.url;
    }
    TCrackUrl broken;
    broken.Crack("not a url");
    EXPECT_FALSE(settings.CredentialsGoTo(broken));
    // Before a scan has set the origin, nothing receives the credentials.
    TCrackUrl any;
    ASSERT_TRUE(any.Crack("http://site.example/"));
    EXPECT_FALSE(FetchSettings().CredentialsGoTo(any));
}

} // namespace
