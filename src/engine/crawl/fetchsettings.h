#pragma once

#include "engine/crawl/scanevents.h"
#include "url/crackurl.h"
#include "net/fetchrequest.h"
#include "net/useragent.h"

#include <memory>
#include <string>

// Everything a page fetch needs to know besides its URL, as one value. The engine builds
// a new one whenever a property it holds changes; each fetch keeps the one current when
// it starts, so a change never reaches a fetch half-way.
struct FetchSettings {
    std::string Agent = ClassicAgentText;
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
    // The proxy fields as the fetch service takes them (address, port and credentials
    // only with PROXY_USEPROXY).
    FetchProxy Proxy() const;
};

using FetchSettingsPtr = std::shared_ptr<const FetchSettings>;
