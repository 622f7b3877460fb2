#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <map>

class TBrowserProcess;

// Commands to the browser and their replies, matched by id; events handed on as they come.
// A command's reply callback runs exactly once: with the result, or with an error (the
// browser's own, or the end of the browser). Main thread only.
class TDevToolsClient : public QObject {
    Q_OBJECT
public:
    using TReply = std::function<void(const QJsonObject &Result, const QString &Error)>;

    explicit TDevToolsClient(TBrowserProcess &Browser, QObject *Parent = nullptr);

    // Sends Method with Params, to the tab of SessionId (empty: the browser itself).
    void Call(const QString &Method, const QJsonObject &Params, const QString &SessionId, TReply Reply = {});
    // The replies still to come for a session's commands are dropped (its tab is gone).
    void DropSession(const QString &SessionId);
    // Every reply still to come fails with Reason.
    void FailAll(const QString &Reason);

signals:
    void eventReceived(const QString &Method, const QJsonObject &Params, const QString &SessionId);

private:
    struct Pending {
        QString SessionId;
        TReply Reply;
    };
    void messageArrived(const QByteArray &Json);

    TBrowserProcess &m_browser;
    int m_nextId = 1;
    std::map<int, Pending> m_pending;
};
