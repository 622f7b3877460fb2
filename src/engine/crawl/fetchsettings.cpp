#include "engine/crawl/fetchsettings.h"

#include "engine/crawl/httpheaders.h"
#include "net/urlorigin.h"

#include <QString>

namespace {

// The origin as curl sees the URL it is given for Url, the same rule the fetch service
// applies to the credentials of a download.
UrlOrigin requestOrigin(const TCrackUrl &Url) {
    return Url.Cracked ? ParseOrigin(QString::fromStdString(RequestUrl(Url))) : UrlOrigin();
}

} // namespace

// A linked foreign site never receives the site's credentials: only the starting URL's
// own scheme, host and port do.
bool FetchSettings::CredentialsGoTo(const TCrackUrl &Url) const {
    const UrlOrigin origin = requestOrigin(CredentialsOrigin);
    return origin.valid() && requestOrigin(Url) == origin;
}
