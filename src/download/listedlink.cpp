/*
 * Decides from a link's split parts whether it becomes a Links Found row.
 */
#include "download/listedlink.h"

bool IsListedLink(const UriParts &Parts, const QString &UrlPath, const QString &UrlPathWithFile) {
    const bool web = Parts.Protocol == QLatin1String("http") || Parts.Protocol == QLatin1String("https");
    if (web && UrlPathWithFile.contains(QLatin1Char('.')))
        return true;
    // Any other link is listed only when its path is "//" and its file part is empty or "/".
    return UrlPath == QLatin1String("//") &&
           (UrlPathWithFile.isEmpty() || UrlPathWithFile == QLatin1String("/"));
}
