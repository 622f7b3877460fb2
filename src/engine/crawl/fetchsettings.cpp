#include "engine/crawl/fetchsettings.h"

#include "engine/crawl/httpheaders.h"
#include "net/credentialgate.h"

#include <QString>

// A linked foreign site never receives the site's credentials: only the starting URL's
// own scheme, host and port do. The URLs are compared as the page fetch hands them to
// libcurl, by the same rule the fetch service applies to the credentials of a download.
bool FetchSettings::CredentialsGoTo(const TCrackUrl &Url) const {
    return Url.Cracked && CredentialsOrigin.Cracked &&
           CredentialsMayGo(QString::fromStdString(RequestUrl(Url)),
                            QString::fromStdString(RequestUrl(CredentialsOrigin)));
}

FetchProxy FetchSettings::Proxy() const {
    FetchProxy proxy;
    proxy.Type = ProxyType;
    if (ProxyType == PROXY_USEPROXY) {
        proxy.Address = QString::fromStdString(ProxyAddress);
        proxy.Port = ProxyPort;
        proxy.User = QString::fromStdString(ProxyUser);
        proxy.Password = QString::fromStdString(ProxyPassword);
    }
    return proxy;
}
