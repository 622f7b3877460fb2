#pragma once

#include "net/fetchprofile.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThread>

#include <memory>

// The size look-ups of TSizeLookups on a thread of their own, with a fetch service of
// their own. Against a site that answers fast (a local mirror, a LAN) tens of thousands
// of HEAD requests cost real processor time, and on the window's thread that time would
// be taken from the crawl and the list: here they use another core, and the crawl does
// not wait for them at any list size.
//
// The calls and signals are those of TSizeLookups, made and delivered on the owner's
// thread; pending() and asked() are the owner's own count, exact at every moment. The
// answers come in batches, at most BatchMs after the first of them. After cancelAll() or
// restart(), answers still on their way from the thread are dropped.
class TSizeLookupThread : public QObject {
    Q_OBJECT
public:
    explicit TSizeLookupThread(QObject *Parent = nullptr);
    // Ends the requests in flight and the thread.
    ~TSizeLookupThread() override;
    TSizeLookupThread(const TSizeLookupThread &) = delete;
    TSizeLookupThread &operator=(const TSizeLookupThread &) = delete;

    // A new scan: what is pending is dropped, and later requests go out with Options.
    void restart(const FetchProfile &Options);
    // Asks for the size of Url, once per URL until the next restart.
    void add(const QString &Url);
    // Whether the crawl still fetches pages: the look-ups then take fewer connections
    // (TSizeLookups::setCrawling).
    void setCrawling(bool Crawling);
    // Drops every request; none reports, and URLs added later are not asked for until
    // the next restart.
    void cancelAll();

    // URLs whose size has not come yet.
    int pending() const { return static_cast<int>(m_waiting.size()); }
    // URLs asked for since the last restart, answered or not.
    int asked() const { return static_cast<int>(m_asked.size()); }
    // Requests in flight on the thread now (asks the thread and waits for its answer).
    int requestsInFlight() const;

signals:
    void sizeKnown(const QString &Url, qint64 Size);
    void pendingChanged(int Pending);

public:
    // How long answers gather on the thread before they are handed over together.
    static constexpr int BatchMs = 50;

private:
    struct Answer {
        QString Url;
        qint64 Size = -1;
    };
    struct Worker;
    // Runs Call on the thread, in the order of the calls made.
    template <typename Call> void onThread(Call &&Work);
    void answered(quint64 Generation, const QList<Answer> &Batch);
    void dropPending();

    QThread m_thread;
    QObject *m_context = nullptr;     // lives on the thread; queued calls run there
    std::unique_ptr<Worker> m_worker; // made, used and destroyed on the thread
    QSet<QString> m_asked;
    QSet<QString> m_waiting;
    quint64 m_generation = 0; // bumped by restart and cancelAll, here and on the thread alike
    bool m_cancelled = false;
};
