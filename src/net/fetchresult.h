#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// What a request came to. Outcome Done means a final response arrived whole, whatever
// its status; Failed and Cancelled carry the status of a response that had begun, if any.
struct FetchResult {
    enum class Outcome { Done, Failed, Cancelled };

    Outcome Result = Outcome::Failed;
    int Status = 0;
    QString ReasonPhrase;
    // The final response's header lines: the status line, then "Name: value" lines.
    QStringList HeaderLines;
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

    bool done() const { return Result == Outcome::Done; }
    bool success() const { return done() && Status >= 200 && Status < 300; }
    // The value of the first header of that name (any case), or an empty text.
    QByteArray header(const QByteArray &Name) const;
    // "404 Not Found"; just the number when the server gave no reason text.
    QString statusText() const;
};

// The byte offset and total length of a "Content-Range: bytes FIRST-LAST/TOTAL" value;
// Total is -1 for "*". False when the value does not have that form.
bool ParseContentRange(const QByteArray &Value, qint64 &First, qint64 &Total);
