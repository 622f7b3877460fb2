#pragma once

#include "engine/crawl/scanevents.h"
#include "url/crackurl.h"
#include "net/fetchrequest.h"

#include <memory>
#include <string>

// Everything a page fetch needs to know besides its URL, as one value. The engine builds
// a new one whenever a property it holds changes; each fetch keeps the one current when
// it starts, so a change never reaches a fetch half-way.
struct FetchSettings {
    std::string Agent = "Mozilla/4.0 (compatible; MSIE 5.0; Windows NT; DigExt)";
    // Seconds from the start of a fetch to the end of its body (see the fetch job).
    int TimeOut = 300;
    // The site's credentials and the URL whose scheme, host and port they belong to:
    // they go only to that origin.
    std::string UserName;
    std::string Password;
    TCrackUrl CredentialsOrigin;
    TProxyType ProxyType = PROXY_DEFAULT;
    std::string ProxyAddress;
    int ProxyPort = 80;
    std::string ProxyUser;
    std::string ProxyPassword;
    // Connections open at once to one host (0: no cap).
    int HostConnectionCap = 0;

    // Whether Url is on the origin the credentials belong to.
    bool CredentialsGoTo(const TCrackUrl &Url) const;
};

// A proxy choice as the fetch service takes it: no proxy, the given one with its
// credentials, or the system's settings.
FetchProxy FetchProxyOf(TProxyType Type, const std::string &Address, int Port, const std::string &User,
                        const std::string &Password);

using FetchSettingsPtr = std::shared_ptr<const FetchSettings>;
