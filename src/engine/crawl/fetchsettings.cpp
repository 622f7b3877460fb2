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

FetchProxy FetchProxyOf(TProxyType Type, const std::string &Address, int Port, const std::string &User,
                        const std::string &Password) {
    FetchProxy proxy;
    switch (Type) {
    case PROXY_DIRECT:
        proxy.Type = FetchProxy::Direct;
        break;
    case PROXY_USEPROXY:
        proxy.Type = FetchProxy::UseProxy;
        proxy.Address = QString::fromStdString(Address);
        proxy.Port = Port;
        proxy.User = QString::fromStdString(User);
        proxy.Password = QString::fromStdString(Password);
        break;
    case PROXY_DEFAULT:
        proxy.Type = FetchProxy::System;
        break;
    }
    return proxy;
}
