#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

struct CookieJar;
struct FetchResult;

// How a request reaches the server: the system's proxy settings (http_proxy,
// https_proxy, no_proxy), no proxy at all, or the given proxy with its credentials.
struct FetchProxy {
    enum Kind { System, Direct, UseProxy };
    Kind Type = System;
    QString Address;
    int Port = 80;
    QString User;
    QString Password;
};

// Credentials (Basic) and the URL whose scheme, host and port they belong to. They go
// with a request only when its URL is on that origin, and never across a redirect to
// another origin.
struct FetchCredentials {
    QString UserName;
    QString Password;
    QString Origin;
    // The site's cookies travel with its credentials; unlike them they go by their own
    // domains (libcurl's cookie engine matches them), not by Origin.
    std::shared_ptr<const CookieJar> Cookies;
    bool empty() const { return UserName.isEmpty(); }
};

// Where the body of a successful (2xx) response goes. Bodies of other responses never
// reach a sink. Both calls run inside the transfer; an error text ends it, and the
// transfer then fails with that text.
class FetchSink {
public:
    virtual ~FetchSink() = default;
    // The final response's status and headers are in; its body comes next.
    virtual QString begin(const FetchResult &Head) = 0;
    virtual QString write(const char *Data, qint64 Size) = 0;
};

// One request to the fetch service: a value, fixed once it is started.
struct FetchRequest {
    enum class Method { Get, Head };

    QString Url;
    Method Verb = Method::Get;
    QString Agent;
    // Extra header lines, "Name: value".
    QList<QByteArray> Headers;
    FetchCredentials Credentials;
    // Cookies sent to the domains they belong to, also across redirects; none when null.
    std::shared_ptr<const CookieJar> Cookies;
    FetchProxy Proxy;
    // Seconds allowed for connecting and for a transfer that stalls; 0 waits as long as
    // it takes.
    int TimeOut = 0;
    // Ask for the body from this byte on (Range), with If-Range when a validator is
    // given; -1 for the whole body. RangeTo (inclusive) limits the range when >= 0.
    qint64 RangeFrom = -1;
    qint64 RangeTo = -1;
    QByteArray IfRange;
    // Sent as If-Modified-Since when valid.
    QDateTime IfModifiedSince;
    // Redirects followed (to http and https only) before "too many redirects".
    int MaxRedirects = 20;
    std::shared_ptr<FetchSink> Sink;
};
