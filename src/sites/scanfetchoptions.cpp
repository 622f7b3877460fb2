#include "sites/scanfetchoptions.h"

FetchProxy FetchProxyOf(const THttpScan &Scan) {
    FetchProxy proxy;
    switch (Scan.ProxyType()) {
    case PROXY_DIRECT:
        proxy.Type = FetchProxy::Direct;
        break;
    case PROXY_USEPROXY:
        proxy.Type = FetchProxy::UseProxy;
        proxy.Address = QString::fromStdString(Scan.ProxyAddress());
        proxy.Port = Scan.ProxyPort();
        proxy.User = QString::fromStdString(Scan.ProxyUser());
        proxy.Password = QString::fromStdString(Scan.ProxyPassword());
        break;
    case PROXY_DEFAULT:
        proxy.Type = FetchProxy::System;
        break;
    }
    return proxy;
}

SizeLookupOptions SizeLookupOptionsOf(const THttpScan &Scan, const QString &StartingUrl) {
    SizeLookupOptions options;
    options.Agent = QString::fromStdString(Scan.Agent());
    options.Proxy = FetchProxyOf(Scan);
    options.TimeOut = Scan.TimeOut();
    options.Credentials.UserName = QString::fromStdString(Scan.UserName());
    options.Credentials.Password = QString::fromStdString(Scan.Password());
    options.Credentials.Origin = StartingUrl;
    options.Credentials.Cookies = Scan.CrawlOptions().Cookies;
    return options;
}
