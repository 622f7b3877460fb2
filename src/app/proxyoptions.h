#pragma once

#include "net/fetchrequest.h"

#include <QString>

class THttpScan;

// The proxy choice of the Options tab.
struct ProxyOptions {
    enum Choice { Direct = 0, UseProxy = 1, SystemDefaults = 2 };
    int Choice = Direct;
    QString Address;
    QString Port;
    QString User;
    QString Password;
};

// Hands the choice to the crawl engine: Direct = no proxy at all, UseProxy = the given
// address, port and credentials, SystemDefaults = the system's proxy settings. Proxy
// credentials are passed only with UseProxy.
void applyProxyOptions(THttpScan &scan, const ProxyOptions &options);

// The same choice for downloads and size look-ups.
FetchProxy fetchProxyOf(const ProxyOptions &options);
