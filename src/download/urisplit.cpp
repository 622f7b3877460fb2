#include "download/urisplit.h"

#include "url/urlsplit.h"

#include <QByteArray>

namespace {

QString text(std::string_view Piece) {
    return QString::fromUtf8(Piece.data(), static_cast<qsizetype>(Piece.size()));
}

} // namespace

QString WithoutUserInfo(const QString &Url) {
    // A text without a scheme is requested as an http URL: its authority is its first
    // segment, read the same way.
    const bool hasScheme = Url.contains(QLatin1String("://"));
    std::string text = (hasScheme ? std::string() : std::string("http://")) + Url.toStdString();
    if (!TakeUserInfo(text))
        return Url;
    return QString::fromStdString(hasScheme ? text : text.substr(7));
}

UriParts SplitUri(const QString &Url) {
    // The user information goes first, read as libcurl reads it (a backslash does not end
    // it): a user name or password must never become a folder.
    QByteArray bytes = WithoutUserInfo(Url).toUtf8();
    bytes.replace('\\', '/');
    const UrlSplit split = SplitUrl({bytes.constData(), static_cast<std::size_t>(bytes.size())});

    UriParts parts;
    if (split.HasScheme) {
        parts.Protocol = text(split.Scheme);
        // Host and port end at the first "/"; the host at the first ":" of them.
        const std::size_t colon = split.HostAndPort.find(':');
        parts.Host = text(split.HostAndPort.substr(0, colon));
        if (colon != std::string_view::npos)
            parts.Port = text(split.HostAndPort.substr(colon + 1));
    }

    const std::string_view rest = split.AfterHost;
    const std::size_t lastSlash = rest.rfind('/'); // npos + 1 is 0: no folder part
    parts.Path = text(rest.substr(0, lastSlash + 1));
    if (!parts.Path.startsWith(QLatin1Char('/')))
        parts.Path.prepend(QLatin1Char('/'));

    std::string_view document = rest.substr(lastSlash + 1);
    const std::size_t hash = document.find('#');
    if (hash != std::string_view::npos) {
        parts.Bookmark = text(document.substr(hash + 1));
        document = document.substr(0, hash);
    }
    parts.Document = text(document);
    return parts;
}
