#pragma once

#include <QString>

// How requests reach the network: no proxy at all, the proxy named by an address and a
// port, or the system's proxy settings (http_proxy, https_proxy, no_proxy). The values
// are those the Options tab has always stored for its three choices.
enum TProxyType { PROXY_DIRECT, PROXY_USEPROXY, PROXY_DEFAULT };

// A proxy choice with what it needs: the address, port and credentials count only with
// PROXY_USEPROXY. The Options tab, the command-line tool, the crawl engine and every
// request of the fetch service take the choice in this one form.
struct FetchProxy {
    TProxyType Type = PROXY_DEFAULT;
    QString Address;
    int Port = 80;
    QString User;
    QString Password;
};
