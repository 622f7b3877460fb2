#pragma once

#include <QByteArray>
#include <QString>

// Scheme, host and port of a URL, as the HTTP client connects to it. Scheme and host
// are lower case; the port is the scheme's default when the URL names none.
struct UrlOrigin {
    QString Scheme;
    QString Host;
    long Port = 0;
    bool valid() const { return !Scheme.isEmpty() && !Host.isEmpty(); }
    bool operator==(const UrlOrigin &Other) const = default;
};

// The origin of a URL (invalid when it has none), read from the program's URL split
// the way libcurl reads it. Whether credentials may go to a URL is decided by
// CredentialsMayGo (net/credentialgate.h), which also asks libcurl.
UrlOrigin ParseOrigin(const QString &Url);

// The Referer a request sends for Referrer: the URL itself up to MaxReferrer bytes, as
// browsers send it; a longer one is cut to its origin ("http://host:8080/"), as browsers
// cut it. libcurl counts the whole request head against the 8 KB its cookies may take, so
// a long Referer would also leave the cookies out.
constexpr qsizetype MaxReferrer = 4096;
QByteArray ReferrerToSend(const QByteArray &Referrer);

// A URL without "://" is an http URL.
QString RequestUrl(const QString &Url);

// True for http and https URLs.
bool IsHttpUrl(const QString &Url);

// The URL as bytes for the request line: blanks, control characters and non-ASCII
// characters percent-encoded (UTF-8); everything else, "%" included, left as it is.
QByteArray EncodeUrlForRequest(const QString &Url);

// The document name of a response: the last segment of the URL's path without its
// query, "document.htm" for an empty one; an HTML reply turns a name without
// extension or ending ".exe" into one ending ".htm".
QString DocumentName(const QString &Url, const QString &ContentType);
