#include "download/urisplit.h"

#include "engine/url/urlsplit.h"

#include <QByteArray>

namespace {

QString text(std::string_view Piece) {
    return QString::fromUtf8(Piece.data(), static_cast<qsizetype>(Piece.size()));
}

} // namespace

QString WithoutUserInfo(const QString &Url) {
    const QByteArray bytes = Url.toUtf8();
    const std::string_view whole(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    const UrlSplit split = SplitUrl(whole);
    std::size_t start = 0;
    std::string_view authority;
    if (split.HasScheme) {
        start = static_cast<std::size_t>(split.Authority.data() - whole.data());
        authority = split.Authority;
    } else {
        authority = whole.substr(0, whole.find_first_of("/?#"));
    }
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos)
        return Url;
    QByteArray stripped = bytes;
    stripped.remove(static_cast<qsizetype>(start), static_cast<qsizetype>(at + 1));
    return QString::fromUtf8(stripped);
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
