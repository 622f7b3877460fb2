#pragma once

#include "net/urlorigin.h"

#include <QString>

// Whether the credentials that belong to CredentialsOrigin may go with a request for
// Url: both have an origin, it is the same, and libcurl reads the same origin from each.
bool CredentialsMayGo(const QString &Url, const QString &CredentialsOrigin);

// The origin libcurl reads from Url, given the way a fetch hands it to libcurl
// (invalid when libcurl refuses it).
UrlOrigin CurlOrigin(const QString &Url);
