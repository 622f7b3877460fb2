#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

class QIODevice;
class TCurlLoop;

// The one exception of the HTTP client: an error status (400 or more) or a request
// that failed; the message is the reason text.
class EHttpException : public std::runtime_error {
public:
    explicit EHttpException(const QString &Reason);
    const QString &Reason() const { return m_reason; }

private:
    QString m_reason;
};

// An HTTP/1.0 client for single GET and HEAD requests, used from the main thread.
// A request returns when it is over; meanwhile the application's event loop keeps
// running. Redirects (3xx with Location, to http or https) are followed within the
// call. The body of a GET is written to the receive stream piece by piece as it
// arrives, each piece followed by OnDocData.
//
// Credentials (Basic) are sent only to URLs on the credential origin (scheme, host and
// port); without one set, the origin of the URL the request starts at. A redirect to
// any other origin is followed without them.
class THttpCli : public QObject {
    Q_OBJECT
public:
    explicit THttpCli(QObject *Parent = nullptr);
    ~THttpCli() override;

    const QString &URL() const { return m_url; }
    void setURL(const QString &Url) { m_url = Url; }
    const QString &Username() const { return m_username; }
    void setUsername(const QString &Name) { m_username = Name; }
    const QString &Password() const { return m_password; }
    void setPassword(const QString &Password) { m_password = Password; }
    const QString &CredentialOrigin() const { return m_credentialOrigin; }
    void setCredentialOrigin(const QString &OriginUrl) { m_credentialOrigin = OriginUrl; }
    const QString &Agent() const { return m_agent; }
    void setAgent(const QString &Agent) { m_agent = Agent; }
    const QString &Accept() const { return m_accept; }
    void setAccept(const QString &Accept) { m_accept = Accept; }
    bool NoCache() const { return m_noCache; }
    void setNoCache(bool NoCache) { m_noCache = NoCache; }
    // Seconds allowed for connecting and for a stalled transfer; 0 waits as long as it takes.
    int TimeOut() const { return m_timeOut; }
    void setTimeOut(int Seconds) { m_timeOut = Seconds < 0 ? 0 : Seconds; }
    // Where a GET writes the body; not owned. Without one the body is only counted.
    QIODevice *RcvdStream() const { return m_stream; }
    void setRcvdStream(QIODevice *Stream) { m_stream = Stream; }

    // Both throw EHttpException on a final status of 400 or more, a failed request,
    // an abort, or when a request of this instance is already in progress.
    void Get();
    void Head();
    // Ends the request in progress (it fails with "Connection aborted on request").
    void Abort();
    bool Busy() const { return m_busy; }

    // The outcome of the last request.
    int StatusCode() const { return m_statusCode; }
    const QString &ReasonPhrase() const { return m_reason; }
    // The final response's header lines: the status line, then "Name: value" lines.
    const QStringList &RcvdHeader() const { return m_header; }
    // The URL of the final response, after redirects.
    const QString &Location() const { return m_location; }

    // Readable during OnDocData and after the request.
    qint64 RcvdCount() const { return m_rcvdCount; }
    qint64 ContentLength() const { return m_contentLength; }
    const QString &DocName() const { return m_docName; }

signals:
    // After each piece of body data has been written to the receive stream.
    void OnDocData(THttpCli *Sender, const char *Buffer, qint64 Len);
    // Once after a body of at least one piece has been received completely.
    void OnDocEnd(THttpCli *Sender);

private:
    struct Transfer;

    void perform(bool Head);
    [[noreturn]] void fail(const QString &Reason);
    void setUpHop(const QString &Url, bool Head, bool SendCredentials);
    void startResponse();
    void headerLine(const QByteArray &Line);
    size_t bodyData(const char *Data, size_t Size);
    QString transportFailureText(int Code) const;
    void takeDocName();

    static size_t headerCallback(char *Data, size_t Size, size_t Count, void *Self);
    static size_t writeCallback(char *Data, size_t Size, size_t Count, void *Self);

    QString m_url;
    QString m_username;
    QString m_password;
    QString m_credentialOrigin;
    QString m_agent = QStringLiteral("Mozilla/3.0 (compatible)");
    QString m_accept = QStringLiteral("image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*");
    bool m_noCache = true;
    int m_timeOut = 0;
    QIODevice *m_stream = nullptr;

    std::unique_ptr<TCurlLoop> m_loop;
    std::unique_ptr<Transfer> m_transfer;
    bool m_busy = false;
    bool m_aborted = false;

    int m_statusCode = 0;
    QString m_reason;
    QStringList m_header;
    QString m_location;
    QString m_contentType;
    bool m_hasLocationHeader = false;
    bool m_redirecting = false;
    bool m_docNameTaken = false;
    bool m_bodySeen = false;
    QString m_streamError;
    qint64 m_rcvdCount = 0;
    qint64 m_contentLength = -1;
    QString m_docName;
};
