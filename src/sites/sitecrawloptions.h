#pragma once

#include "engine/crawl/crawloptions.h"
#include "sites/siteoptions.h"

#include <QString>
#include <QStringList>

#include <memory>

struct CookieJar;

// The cookies of a site for a scan or download starting at ScanUrl: the imported
// cookies.txt lines as they are, the pasted header's cookies bound to ScanUrl's host.
// Null when the site has none. Problems of the pasted header are added to Problems.
std::shared_ptr<const CookieJar> SiteCookieJar(const SiteOptions &Site, const QString &ScanUrl,
                                               QStringList *Problems = nullptr);

// The engine's crawl options for a site scanned from ScanUrl.
TCrawlOptions CrawlOptionsOf(const SiteOptions &Site, const QString &ScanUrl);

// The host name of a URL as the engine cracks it; empty when it does not crack.
QString ScanHostOf(const QString &Url);
