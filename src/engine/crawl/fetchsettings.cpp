#include "engine/crawl/fetchsettings.h"

#include "engine/crawl/httpheaders.h"
#include "net/credentialgate.h"

#include <QString>

// A linked foreign site never receives the site's credentials: only the starting URL's
// own scheme, host and port do. The URLs are compared as the page fetch hands them to
// libcurl, by the same rule the fetch service applies to the credentials of a download.
bool FetchSettings::CredentialsGoTo(const TCrackUrl &Url) const {
    return Url.Cracked && CredentialsOrigin.Cracked &&
           CredentialsMayGo(QString::fromStdString(RequestUrl(Url)),
                            QString::fromStdString(RequestUrl(CredentialsOrigin)));
}
