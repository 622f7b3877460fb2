/*
 * Sends DevTools commands over the browser pipe and routes what comes back. Call numbers each
 * command from a running counter and files its reply callback under that id. messageArrived
 * removes the entry when a message carrying the same id arrives. Messages without an id but with a
 * method are emitted as events. DropSession removes one session's pending entries without calling
 * them, while FailAll calls every pending callback with an error.
 */
#include "render/devtoolsclient.h"

#include "render/browserprocess.h"

#include <QJsonDocument>

TDevToolsClient::TDevToolsClient(TBrowserProcess &Browser, QObject *Parent)
    : QObject(Parent), m_browser(Browser) {
    connect(&Browser, &TBrowserProcess::messageReceived, this, &TDevToolsClient::messageArrived);
}

void TDevToolsClient::Call(const QString &Method, const QJsonObject &Params, const QString &SessionId,
                           TReply Reply) {
    // Ids start at 1 and only grow, so a live id is never handed out twice and the map key alone
    // ties a reply back to its callback.
    const int id = m_nextId++;
    QJsonObject message{{QStringLiteral("id"), id}, {QStringLiteral("method"), Method}};
    if (!Params.isEmpty())
        message.insert(QStringLiteral("params"), Params);
    if (!SessionId.isEmpty())
        message.insert(QStringLiteral("sessionId"), SessionId);
    m_pending[id] = Pending{SessionId, std::move(Reply)};
    m_browser.Send(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

void TDevToolsClient::DropSession(const QString &SessionId) {
    std::erase_if(m_pending, [&](const auto &Entry) { return Entry.second.SessionId == SessionId; });
}

void TDevToolsClient::FailAll(const QString &Reason) {
    std::map<int, Pending> pending;
    // Swapping first empties m_pending before any callback runs, so a callback that issues new
    // calls adds to a fresh map instead of the one being walked.
    pending.swap(m_pending);
    for (auto &[id, call] : pending)
        if (call.Reply)
            call.Reply({}, Reason);
}

void TDevToolsClient::messageArrived(const QByteArray &Json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(Json, &error);
    // What the browser writes is read as data: a message that is no JSON object is dropped.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return;
    const QJsonObject message = document.object();
    const QString session = message.value(QStringLiteral("sessionId")).toString();
    if (message.contains(QStringLiteral("id"))) {
        // An id that is not a number reads as -1, which Call never hands out, so such a message
        // finds nothing and is dropped.
        const auto found = m_pending.find(message.value(QStringLiteral("id")).toInt(-1));
        if (found == m_pending.end())
            return;
        // The callback is moved out and its entry erased before it runs, so a callback that calls
        // Call or DropSession cannot disturb the iterator, and a repeated reply finds nothing.
        TReply reply = std::move(found->second.Reply);
        m_pending.erase(found);
        if (!reply)
            return;
        if (message.contains(QStringLiteral("error"))) {
            const QJsonObject failure = message.value(QStringLiteral("error")).toObject();
            QString text = failure.value(QStringLiteral("message")).toString();
            if (text.isEmpty())
                text = tr("the browser refused the command");
            reply({}, text);
        } else {
            // A reply without a result yields an empty object, and the empty Error still marks it
            // as a success.
            reply(message.value(QStringLiteral("result")).toObject(), {});
        }
        return;
    }
    const QString method = message.value(QStringLiteral("method")).toString();
    if (!method.isEmpty())
        emit eventReceived(method, message.value(QStringLiteral("params")).toObject(), session);
}
