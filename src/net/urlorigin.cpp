/*
 * Turns URL text into what the HTTP client needs: the origin that credentials are matched against,
 * a Referer short enough to send, an http default for bare host names, request-line bytes with
 * unsafe bytes escaped, and a document name for saving. ParseOrigin and DocumentName read URLs
 * through the program's URL split; the others work on the text directly.
 */
#include "net/urlorigin.h"

#include <algorithm>
#include <utility>

#include "url/origin.h"
#include "url/urlsplit.h"

#include <string_view>

namespace {

std::string_view view(const QByteArray &Bytes) {
    return {Bytes.constData(), static_cast<std::size_t>(Bytes.size())};
}

} // namespace

UrlOrigin ParseOrigin(const QString &Url) {
    const QByteArray text = RequestUrl(Url).toUtf8();
    const std::optional<OriginText> origin = OriginOf(view(text));
    // Text from which no origin can be read gives an empty UrlOrigin, which valid() rejects.
    if (!origin)
        return {};
    // The split lowers ASCII letters only; a host written in other letters is lowered
    // here, as it was when the origin came from libcurl.
    return {QString::fromUtf8(origin->Scheme), QString::fromUtf8(origin->Host).toLower(), origin->Port};
}

QByteArray ReferrerToSend(const QByteArray &Referrer) {
    if (Referrer.size() <= MaxReferrer)
        return Referrer;
    const UrlOrigin origin = ParseOrigin(QString::fromUtf8(Referrer));
    if (!origin.valid())
        return {};
    const bool defaultPort = (origin.Scheme == QLatin1String("http") && origin.Port == 80) ||
                             (origin.Scheme == QLatin1String("https") && origin.Port == 443);
    // A bare IPv6 host (a colon, no bracket) is put back in brackets so the port that follows
    // stays separable.
    const bool literal = origin.Host.contains(QLatin1Char(':')) && !origin.Host.startsWith(QLatin1Char('['));
    QString text = origin.Scheme + QStringLiteral("://") +
                   (literal ? QLatin1Char('[') + origin.Host + QLatin1Char(']') : origin.Host);
    if (!defaultPort)
        text += QLatin1Char(':') + QString::number(origin.Port);
    return (text + QLatin1Char('/')).toUtf8();
}

QString RequestUrl(const QString &Url) {
    const QString trimmed = Url.trimmed();
    return trimmed.contains(QLatin1String("://")) ? trimmed : QStringLiteral("http://") + trimmed;
}

bool IsHttpUrl(const QString &Url) {
    return Url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           Url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

QByteArray EncodeUrlForRequest(const QString &Url) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray bytes = Url.toUtf8();
    // Space, control bytes and each byte of a multi-byte UTF-8 sequence are escaped: "a é" becomes
    // "a%20%C3%A9".
    const auto needsEscape = [](char byte) {
        const auto c = static_cast<unsigned char>(byte);
        return c <= 0x20 || c >= 0x7F;
    };
    if (std::none_of(bytes.cbegin(), bytes.cend(), needsEscape))
        return bytes; // the usual case: nothing to escape
    QByteArray encoded;
    // Room for the worst case, every byte becoming three.
    encoded.reserve(bytes.size() * 3);
    for (const char byte : std::as_const(bytes)) {
        const auto c = static_cast<unsigned char>(byte);
        if (c <= 0x20 || c >= 0x7F) {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 0x0F];
        } else {
            encoded += byte;
        }
    }
    return encoded;
}

QString DocumentName(const QString &Url, const QString &ContentType) {
    const QByteArray text = Url.toUtf8();
    const UrlSplit split = SplitUrl(view(text));
    // The last segment of the path after the host, without its query or fragment.
    std::string_view path = split.HasScheme ? split.AfterHost : split.Path;
    path = path.substr(0, path.find_first_of("?#"));
    // With no slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the segment.
    const std::string_view segment = path.substr(path.rfind('/') + 1);
    QString name = QString::fromUtf8(segment.data(), static_cast<qsizetype>(segment.size()));
    if (name.isEmpty())
        return QStringLiteral("document.htm");

    // "text/html; charset=utf-8" counts as HTML: "setup.exe" becomes "setup.htm", "index" becomes
    // "index.htm", "page.php" stays.
    const QString mediaType = ContentType.section(QLatin1Char(';'), 0, 0).trimmed();
    if (mediaType.compare(QLatin1String("text/html"), Qt::CaseInsensitive) == 0) {
        if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
            name = name.left(name.size() - 4) + QLatin1String(".htm");
        else if (!name.contains(QLatin1Char('.')))
            name += QLatin1String(".htm");
    }
    return name;
}
