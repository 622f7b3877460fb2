#include "download/urisplit.h"

UriParts SplitUri(const QString &Url) {
    UriParts parts;
    QString text = Url;
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));

    QString rest;
    const qsizetype schemeEnd = text.indexOf(QLatin1String("://"));
    if (schemeEnd >= 0) {
        parts.Protocol = text.left(schemeEnd);
        const QString afterScheme = text.mid(schemeEnd + 3);
        const qsizetype slash = afterScheme.indexOf(QLatin1Char('/'));
        // Without a "/" the whole remainder names host and port; the "/" that ends the
        // authority is not part of the path.
        const QString hostPort = slash < 0 ? afterScheme : afterScheme.left(slash);
        rest = slash < 0 ? QString() : afterScheme.mid(slash + 1);
        const qsizetype colon = hostPort.indexOf(QLatin1Char(':'));
        parts.Host = colon < 0 ? hostPort : hostPort.left(colon);
        parts.Port = colon < 0 ? QString() : hostPort.mid(colon + 1);
    } else {
        rest = text;
    }

    const qsizetype lastSlash = rest.lastIndexOf(QLatin1Char('/'));
    parts.Path = rest.left(lastSlash + 1);
    QString document = rest.mid(lastSlash + 1);
    if (!parts.Path.startsWith(QLatin1Char('/')))
        parts.Path.prepend(QLatin1Char('/'));

    const qsizetype hash = document.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        parts.Bookmark = document.mid(hash + 1);
        document.truncate(hash);
    }
    parts.Document = document;
    return parts;
}
