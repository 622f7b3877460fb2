/*
 * Builds what a site's downloads are sent with, from its settings text and its options. The
 * one-argument form first looks up the options in the store.
 */
#include "sites/sitecredentials.h"

#include "sites/scanconfig.h"
#include "sites/sitecrawloptions.h"
#include "sites/siterecord.h"
#include "url/urlsplit.h"

FetchCredentials SiteCredentials(const SiteRow &Site, const SiteOptions &Options) {
    // Any damaged number fields are ignored here, because only the user name and password are
    // used. ParseSettingsText never throws.
    const SiteSettings settings = ParseSettingsText(Site.Settings).Settings;
    FetchCredentials credentials;
    credentials.UserName = settings.UserName;
    credentials.Password = settings.Password;
    // The starting URL, without a login written into it.
    std::string origin = ScanStartingUrl(Site.Url.trimmed()).toStdString();
    TakeUserInfo(origin);
    credentials.Origin = QString::fromStdString(origin);
    credentials.Cookies = SiteCookieJar(Options, ScanStartingUrl(Site.Url));
    return credentials;
}

FetchCredentials SiteCredentials(const SiteRow &Site) {
    return SiteCredentials(Site, SiteOptionsFor(Site.Url));
}
