#include "download/sizelookupthread.h"

#include "download/sizelookups.h"
#include "net/fetchservice.h"

#include <QMetaObject>
#include <QTimer>

#include <utility>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int LookupNice = 10;

} // namespace

struct TSizeLookupThread::Worker {
    TFetchService Service;
    TSizeLookups Lookups{Service};
    quint64 Generation = 0;
    // Answers not yet handed over: they go to the owner together, every BatchMs, so
    // that thousands of answers cost its thread a few events a second.
    QList<Answer> Batch;
    bool HandOverDue = false;
};

TSizeLookupThread::TSizeLookupThread(QObject *Parent) : QObject(Parent) {
    m_thread.setObjectName(QStringLiteral("SizeLookups"));
    m_thread.start();
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            // The thread yields the processor to the crawl and the window when they want
            // it (on Linux the nice value belongs to the thread that sets it).
            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), LookupNice);
            m_worker = std::make_unique<Worker>();
            Worker *worker = m_worker.get();
            // The answers go to the owner's thread in batches, each with the generation it
            // belongs to.
            connect(&worker->Lookups, &TSizeLookups::sizeKnown, m_context,
                    [this, worker](const QString &Url, qint64 Size) {
                        worker->Batch.append({Url, Size});
                        if (worker->HandOverDue)
                            return;
                        worker->HandOverDue = true;
                        QTimer::singleShot(BatchMs, m_context, [this, worker] {
                            worker->HandOverDue = false;
                            QMetaObject::invokeMethod(
                                this,
                                [this, Generation = worker->Generation,
                                 Batch = std::exchange(worker->Batch, {})] { answered(Generation, Batch); },
                                Qt::QueuedConnection);
                        });
                    });
        },
        Qt::BlockingQueuedConnection);
}

TSizeLookupThread::~TSizeLookupThread() {
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            m_worker.reset(); // its look-ups cancel their requests, then the service goes
            delete m_context;
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

int TSizeLookupThread::requestsInFlight() const {
    int running = 0;
    QMetaObject::invokeMethod(
        m_context, [this, &running] { running = m_worker->Service.runningCount(); },
        Qt::BlockingQueuedConnection);
    return running;
}

template <typename Call> void TSizeLookupThread::onThread(Call &&Work) {
    QMetaObject::invokeMethod(m_context, std::forward<Call>(Work), Qt::QueuedConnection);
}

void TSizeLookupThread::restart(const FetchProfile &Options) {
    dropPending();
    m_asked.clear();
    m_cancelled = false;
    onThread([this, Options] {
        ++m_worker->Generation;
        m_worker->Batch.clear();
        m_worker->Lookups.restart(Options);
    });
}

void TSizeLookupThread::add(const QString &Url) {
    if (m_cancelled || m_asked.contains(Url))
        return;
    m_asked.insert(Url);
    m_waiting.insert(Url);
    emit pendingChanged(pending());
    onThread([this, Url] { m_worker->Lookups.add(Url); });
}

void TSizeLookupThread::setCrawling(bool Crawling) {
    onThread([this, Crawling] { m_worker->Lookups.setCrawling(Crawling); });
}

void TSizeLookupThread::cancelAll() {
    m_cancelled = true;
    dropPending();
    onThread([this] {
        ++m_worker->Generation;
        m_worker->Batch.clear();
        m_worker->Lookups.cancelAll();
    });
}

void TSizeLookupThread::dropPending() {
    ++m_generation;
    const bool hadPending = !m_waiting.isEmpty();
    m_waiting.clear();
    if (hadPending)
        emit pendingChanged(0);
}

void TSizeLookupThread::answered(quint64 Generation, const QList<Answer> &Batch) {
    if (Generation != m_generation)
        return;
    bool any = false;
    for (const Answer &answer : Batch) {
        if (!m_waiting.remove(answer.Url))
            continue;
        any = true;
        emit sizeKnown(answer.Url, answer.Size);
    }
    if (any)
        emit pendingChanged(pending());
}
