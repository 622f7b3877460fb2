#include "sites/scanfetchoptions.h"

#include <gtest/gtest.h>

namespace {

TEST(ScanFetchOptions, SizeLookupsGoOutAsTheScanDoes) {
    THttpScan scan;
    scan.setAgent("Agent/1");
    scan.setTimeOut(7);
    scan.setUserName("alice");
    scan.setPassword("secret");
    scan.setProxyType(PROXY_USEPROXY);
    scan.setProxyAddress("proxy.example");
    scan.setProxyPort(3128);
    scan.setProxyUser("pu");
    scan.setProxyPassword("pp");
    SizeLookupOptions options = SizeLookupOptionsOf(scan, "http://site.example:8080/start.html");
    EXPECT_EQ(options.Agent, "Agent/1");
    EXPECT_EQ(options.TimeOut, 7);
    EXPECT_EQ(options.Credentials.UserName, "alice");
    EXPECT_EQ(options.Credentials.Password, "secret");
    EXPECT_EQ(options.Credentials.Origin, "http://site.example:8080/start.html");
    EXPECT_EQ(options.Proxy.Type, FetchProxy::UseProxy);
    EXPECT_EQ(options.Proxy.Address, "proxy.example");
    EXPECT_EQ(options.Proxy.Port, 3128);
    EXPECT_EQ(options.Proxy.User, "pu");
    EXPECT_EQ(options.Proxy.Password, "pp");

    scan.setProxyType(PROXY_DIRECT);
    EXPECT_EQ(SizeLookupOptionsOf(scan, "x").Proxy.Type, FetchProxy::Direct);
    scan.setProxyType(PROXY_DEFAULT);
    EXPECT_EQ(SizeLookupOptionsOf(scan, "x").Proxy.Type, FetchProxy::System);
}

} // namespace
