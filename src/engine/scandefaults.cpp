/*
 * Sets a scan engine's properties in two layers. ApplyHostDefaults writes fixed starting values,
 * and ApplyFetchProfile then overwrites the agent, time-out, proxy and credentials from a profile.
 * Calling them in that order lets the profile win wherever both set a property.
 */
#include "engine/scandefaults.h"

#include "engine/httpscan.h"
#include "net/fetchprofile.h"
#include "net/useragent.h"

void ApplyHostDefaults(THttpScan &Scan) {
    Scan.setAgent(ClassicAgentText);
    Scan.setAllowRedirect(true);
    Scan.setConcurrentDownloads(6);
    Scan.setDepthSearchLevel(3);
    Scan.setHttpPort(80);
    Scan.setLeavesFirst(false);
    Scan.setLinkReport(reportAllLinks);
    Scan.setLinkScan(scanAllLinks);
    Scan.setLogsEnabled(false);
    Scan.setMaxQueueSize(1000000);
    Scan.setProxyPort(80);
    Scan.setProxyType(PROXY_DEFAULT);
    Scan.setRetries(3);
    Scan.setSeekRobotsTxt(false);
    Scan.setTimeOut(30);
    Scan.setTypeFilterEnabled(false);
}

void ApplyFetchProfile(THttpScan &Scan, const FetchProfile &Profile) {
    Scan.setAgent(Profile.Agent.toStdString());
    Scan.setTimeOut(Profile.TimeOut);
    Scan.setProxyType(Profile.Proxy.Type);
    // When the proxy type is not PROXY_USEPROXY, the address, user and password are cleared and
    // the port goes back to 80, so no proxy setting from an earlier profile stays behind.
    const bool useProxy = Profile.Proxy.Type == PROXY_USEPROXY;
    Scan.setProxyAddress(useProxy ? Profile.Proxy.Address.trimmed().toStdString() : std::string());
    Scan.setProxyPort(useProxy ? Profile.Proxy.Port : 80);
    Scan.setProxyUser(useProxy ? Profile.Proxy.User.toStdString() : std::string());
    Scan.setProxyPassword(useProxy ? Profile.Proxy.Password.toStdString() : std::string());
    Scan.setUserName(Profile.Credentials.UserName.toStdString());
    Scan.setPassword(Profile.Credentials.Password.toStdString());
}
