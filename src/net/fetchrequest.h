#pragma once

#include "net/fetchproxy.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

struct CookieJar;
struct FetchResult;
class TCookieShare;

// Credentials (Basic) and the URL whose scheme, host and port they belong to. They go
// with a request only when its URL is on that origin, and never across a redirect to
// another origin.
struct FetchCredentials {
    // How they are offered: Basic up front, Digest, or whichever the server asks for
    // (curl then asks without them first).
    enum class Scheme { Basic, Digest, Any };

    QString UserName;
    QString Password;
    QString Origin;
    // The site's cookies travel with its credentials; unlike them they go by their own
    // domains (libcurl's cookie engine matches them), not by Origin.
    std::shared_ptr<const CookieJar> Cookies{};
    Scheme Auth = Scheme::Basic;
    bool empty() const { return UserName.isEmpty(); }
};

// Where the body of a successful (2xx) response goes. Bodies of other responses reach a
// sink only when the request asks for them (AnyStatusBody). The calls run inside the
// transfer; an error text ends it, and the transfer then fails with that text.
class FetchSink {
public:
    virtual ~FetchSink() = default;
    // The head of a response whose body would come to this sink is in (a redirect that
    // is followed and an interim response do not count). False ends the transfer here
    // without its body; it then ends as Outcome Done with StoppedAtHead.
    virtual bool head(const FetchResult &Head) {
        (void)Head;
        return true;
    }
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
    QByteArray Referrer;
    // Extra header lines, "Name: value".
    QList<QByteArray> Headers;
    FetchCredentials Credentials;
    // Cookies sent to the domains they belong to, also across redirects; none when null.
    std::shared_ptr<const CookieJar> Cookies;
    // A cookie store shared with other requests: cookies the responses set are kept
    // there and sent with later requests. None when null.
    std::shared_ptr<TCookieShare> CookieStore;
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
    // Redirects followed (to http and https only) before "too many redirects"; with
    // FollowRedirects off a redirect is the response.
    bool FollowRedirects = true;
    int MaxRedirects = 20;
    // The request waits in the service while this many requests (of any part of the
    // program) run to its host, port and scheme; 0: only the service's own limits.
    int HostCap = 0;
    // HTTP/1.1 even where the server offers HTTP/2.
    bool Http1 = false;
    // Bytes taken from the connection at a time: a large buffer speeds a large body up,
    // and costs its allocation for every request. 0 for curl's own default.
    int ReceiveBuffer = 256 * 1024;
    // The response's Last-Modified goes into the result.
    bool FileTime = true;
    // The request head as sent goes into the result (RequestHead).
    bool KeepRequestHead = false;
    // The body of every final response goes to the sink, whatever its status.
    bool AnyStatusBody = false;
    // A 401, or a proxy's 407, does not end a request that follows no redirects: the job
    // reports it (TFetchJob::challenged) and waits to be answered or declined. The
    // challenge's body does not reach the sink.
    bool AnswerChallenges = false;
    std::shared_ptr<FetchSink> Sink;
};
