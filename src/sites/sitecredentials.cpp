#include "sites/sitecredentials.h"

#include "sites/scanconfig.h"
#include "sites/sitecrawloptions.h"
#include "sites/siterecord.h"

FetchCredentials SiteCredentials(const SiteRow &Site, const SiteOptions &Options) {
    const SiteSettings settings = ParseSettingsText(Site.Settings).Settings;
    FetchCredentials credentials;
    credentials.UserName = settings.UserName;
    credentials.Password = settings.Password;
    // The address as stored; the fetch service reads a missing scheme as http.
    credentials.Origin = Site.Url.trimmed();
    credentials.Cookies = SiteCookieJar(Options, ScanStartingUrl(Site.Url));
    return credentials;
}

FetchCredentials SiteCredentials(const SiteRow &Site) {
    return SiteCredentials(Site, SiteOptionsFor(Site.Url));
}
