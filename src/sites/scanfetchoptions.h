#pragma once

#include "download/sizelookups.h"
#include "engine/httpscan.h"
#include "net/fetchrequest.h"

#include <QString>

// The program's own requests beside a scan go out as the scan does. The window and
// `linkharbor-cli scan` both take them from the configured engine here.

// The size look-ups of a scan starting at StartingUrl: the engine's agent, proxy choice
// and time-out; its user name and password go to the starting URL's origin only, its
// cookies to the domains they belong to.
SizeLookupOptions SizeLookupOptionsOf(const THttpScan &Scan, const QString &StartingUrl);
