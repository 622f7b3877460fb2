#pragma once

#include "engine/httpscan.h"
#include "net/fetchprofile.h"
#include "sites/useroptions.h"
#include "sites/sitestore.h"

#include <QString>

#include <stdexcept>
#include <string>

// A settings field that must hold a whole number does not. what() names the field and
// the site, ready to be shown to the user.
class SiteSettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The user's options to the engine: the agent, proxy and time-out of Profile (with its
// credentials) and the queue limit. ConfigureScan does this too; `linkharbor-cli scan
// URL` calls it alone, with the credentials of its --user.
void ApplyUserOptions(THttpScan &Scan, const UserOptions &Options, const FetchProfile &Profile);

// Whether a site's type list (field 4 of its settings) names the web page part types,
// as the site editor's "Web page parts" box writes them.
bool TypeListHasWebPageParts(const QString &Types);

// Field N (1, 7 or 8: include mode, links to retrieve, search depth) of a settings text
// as an integer. Throws SiteSettingsError naming the field and SiteUrl when the field is
// not a whole number.
int SiteNumberField(const QString &Settings, int N, const QString &SiteUrl);

// "http://" in front of a stored URL whose first four characters are not "http".
QString ScanStartingUrl(const QString &SiteUrl);

// What a configured scan starts from: its starting URL, and the profile of the site's
// requests beside the crawl (size look-ups), the same the engine was given.
struct ScanSetup {
    std::string StartingUrl;
    FetchProfile Profile;
};

// Configures the engine for a scan of Site with the user's Options: the one way a saved
// site becomes a scan. The window's Scan Site and `linkharbor-cli scan --site` both go
// through here, so a saved site scans the same way with or without the window.
//
// Every "," of the settings text becomes a line break, so that the type list and the
// keyword boxes reach the engine one word per line. The user name and the stored
// password are taken from the text as stored, before that conversion: a comma is a
// legitimate character of both and must reach the server unchanged.
//
// The site's further options (cookies, modern markup, politeness and limits, sitemaps)
// come from the store beside the sites file (sites/siteoptions.h); all off for a site
// it does not know. Links to web page parts are reported when the type list names them
// (TypeListHasWebPageParts).
//
// Fields 1, 7 and 8 are checked first; when one is not a whole number,
// SiteSettingsError is thrown and the engine is left exactly as it was.
ScanSetup ConfigureScan(THttpScan &Scan, const SiteRow &Site, const UserOptions &Options);
