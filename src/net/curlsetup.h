#pragma once

#include "net/fetchrequest.h"

#include <curl/curl.h>

// What every transfer of the program sets on its easy handle, page fetches of the crawl
// and the fetch service's requests alike: http and https only (also when a redirect is
// followed), no signals, certificates checked against the system's authorities, and a
// proxy's answer to a tunnel request kept out of the response headers.
void ApplyTransferBasics(CURL *Easy);

// The proxy choice: the system's settings (curl reads http_proxy, https_proxy and
// no_proxy), no proxy at all, or the given proxy for every request; a proxy the user
// named is not bypassed by the environment's no_proxy. The proxy's credentials go with
// the request when Proxy has a user (for the system's proxy too); without one a 407 is left to the caller.
void ApplyProxy(CURL *Easy, const FetchProxy &Proxy);
