#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

// What a request came to. Outcome Done means a final response arrived whole, whatever
// its status; Failed and Cancelled carry the status of a response that had begun, if any.
struct FetchResult {
    enum class Outcome { Done, Failed, Cancelled };

    Outcome Result = Outcome::Failed;
    int Status = 0;
    // The final response's head as it came: the status line and the header lines, each
    // with its line end, and the empty line that ends it once it arrived.
    QByteArray Head;
    // The last request head sent, when the request asked for it.
    QByteArray RequestHead;
    QString EffectiveUrl;
    // Content-Length of the final response; -1 when it gave none.
    qint64 ContentLength = -1;
    // Body bytes handed to the sink.
    qint64 Received = 0;
    // Last-Modified of the final response, when it gave one.
    QDateTime LastModified;
    // Why the request failed, in words ("can't connect: Connection refused (Error #111)");
    // empty when it did not.
    QString Error;
    // The request failed because the URL's host name did not resolve (a proxy's name
    // that did not resolve does not count: the host may still be reachable).
    bool HostNotFound = false;
    // The transfer's own libcurl code and system error (errno), 0 when there was none.
    int TransportCode = 0;
    long SystemError = 0;
    // The status a proxy answered a tunnel request with (407: it wants credentials);
    // 0 when no tunnel was asked for.
    int ConnectStatus = 0;
    // The sink ended the transfer at the response head, as it may (FetchSink::head).
    bool StoppedAtHead = false;

    bool done() const { return Result == Outcome::Done; }
    bool success() const { return done() && Status >= 200 && Status < 300; }
    // The value of the first header of that name (any case), or an empty text.
    QByteArray header(const QByteArray &Name) const;
    // The status line's reason text ("Not Found"); empty when the server gave none.
    QString reasonPhrase() const;
    // "404 Not Found"; just the number when the server gave no reason text.
    QString statusText() const;
};

// The status code of a status line ("HTTP/1.1 404 Not Found"); 0 when it has none.
int StatusCodeOfLine(QByteArrayView Line);

// The byte offset and total length of a "Content-Range: bytes FIRST-LAST/TOTAL" value;
// Total is -1 for "*". False when the value does not have that form.
bool ParseContentRange(const QByteArray &Value, qint64 &First, qint64 &Total);
