#include "net/urlorigin.h"

#include <curl/curl.h>

#include <memory>

namespace {

struct UrlDeleter {
    void operator()(CURLU *Url) const { curl_url_cleanup(Url); }
};

QString urlPart(CURLU *Url, CURLUPart Part, unsigned Flags = 0) {
    char *text = nullptr;
    if (curl_url_get(Url, Part, &text, Flags) != CURLUE_OK || !text)
        return {};
    QString result = QString::fromUtf8(text);
    curl_free(text);
    return result;
}

} // namespace

UrlOrigin ParseOrigin(const QString &Url) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (curl_url_set(url.get(), CURLUPART_URL, EncodeUrlForRequest(RequestUrl(Url)).constData(), 0) !=
        CURLUE_OK)
        return {};
    UrlOrigin origin;
    origin.Scheme = urlPart(url.get(), CURLUPART_SCHEME).toLower();
    origin.Host = urlPart(url.get(), CURLUPART_HOST).toLower();
    origin.Port = urlPart(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).toLong();
    if (!origin.valid())
        return {};
    return origin;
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
    QByteArray encoded;
    for (const char byte : Url.toUtf8()) {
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
    QString path = Url;
    const qsizetype schemeEnd = path.indexOf(QLatin1String("://"));
    if (schemeEnd >= 0) {
        const qsizetype pathStart = path.indexOf(QLatin1Char('/'), schemeEnd + 3);
        path = pathStart < 0 ? QString() : path.mid(pathStart);
    }
    for (const QChar stop : {QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = path.indexOf(stop);
        if (at >= 0)
            path.truncate(at);
    }
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty())
        return QStringLiteral("document.htm");

    const QString mediaType = ContentType.section(QLatin1Char(';'), 0, 0).trimmed();
    if (mediaType.compare(QLatin1String("text/html"), Qt::CaseInsensitive) == 0) {
        if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
            name = name.left(name.size() - 4) + QLatin1String(".htm");
        else if (!name.contains(QLatin1Char('.')))
            name += QLatin1String(".htm");
    }
    return name;
}
