#pragma once

#include "net/fetchrequest.h"
#include "sites/siteoptions.h"
#include "sites/sitestore.h"

// What a site's downloads are sent with: the user name and password of its settings,
// bound to the origin (scheme, host and port) of its starting URL so that the fetch
// service offers them there and nowhere else, and its cookies (the imported cookies.txt
// lines, and a pasted header's cookies bound to the starting URL's host). A site without
// a user name has no login; one without cookies has none.
FetchCredentials SiteCredentials(const SiteRow &Site, const SiteOptions &Options);

// The same with the site's options read from the store beside the sites file
// (sites/siteoptions.h); no cookies when the store does not know the site.
FetchCredentials SiteCredentials(const SiteRow &Site);
