/*
 * Builds the size look-up options from what the engine was configured with, so those requests use
 * the scan's agent, proxy, time-out, credentials and cookies.
 */
#include "sites/scanfetchoptions.h"

#include "engine/crawl/fetchsettings.h"

SizeLookupOptions SizeLookupOptionsOf(const THttpScan &Scan, const QString &StartingUrl) {
    SizeLookupOptions options;
    options.Agent = QString::fromStdString(Scan.Agent());
    options.Proxy = FetchProxyOf(Scan.ProxyType(), Scan.ProxyAddress(), Scan.ProxyPort(), Scan.ProxyUser(),
                                 Scan.ProxyPassword());
    options.TimeOut = Scan.TimeOut();
    options.Credentials.UserName = QString::fromStdString(Scan.UserName());
    options.Credentials.Password = QString::fromStdString(Scan.Password());
    // The starting URL as given becomes the origin the user name and password are tied to.
    options.Credentials.Origin = StartingUrl;
    options.Credentials.Cookies = Scan.CrawlOptions().Cookies;
    return options;
}
