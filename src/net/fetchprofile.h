#pragma once

#include "net/fetchproxy.h"
#include "net/fetchrequest.h"

#include <QString>

// How the program's requests for one site go out: the user's agent, proxy and time-out
// with the site's credentials (and cookies) for its own origin. It is built once from
// the user's options and the site, and handed unchanged to the page fetches of a scan,
// its size look-ups, its sitemaps and the downloads, so that they all introduce
// themselves and travel the same way.
struct FetchProfile {
    QString Agent;
    FetchProxy Proxy;
    // Seconds allowed for connecting and for a transfer that stalls.
    int TimeOut = 30;
    FetchCredentials Credentials;
};
