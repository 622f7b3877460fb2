#include "download/sizelookupthread.h"

#include "download/sizelookups.h"
#include "net/fetchservice.h"

#include <QMetaObject>

struct TSizeLookupThread::Worker {
    TFetchService Service;
    TSizeLookups Lookups{Service};
    quint64 Generation = 0;
};

TSizeLookupThread::TSizeLookupThread(QObject *Parent) : QObject(Parent) {
    m_thread.setObjectName(QStringLiteral("SizeLookups"));
    m_thread.start();
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            m_worker = std::make_unique<Worker>();
            Worker *worker = m_worker.get();
            // Each answer goes to the owner's thread with the generation it belongs to.
            connect(&worker->Lookups, &TSizeLookups::sizeKnown, m_context,
                    [this, worker](const QString &Url, qint64 Size) {
                        QMetaObject::invokeMethod(
                            this, [this, Generation = worker->Generation, Url, Size] { answered(Generation, Url, Size); },
                            Qt::QueuedConnection);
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
        m_context, [this, &running] { running = m_worker->Service.runningCount(); }, Qt::BlockingQueuedConnection);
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

void TSizeLookupThread::cancelAll() {
    m_cancelled = true;
    dropPending();
    onThread([this] {
        ++m_worker->Generation;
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

void TSizeLookupThread::answered(quint64 Generation, const QString &Url, qint64 Size) {
    if (Generation != m_generation || !m_waiting.remove(Url))
        return;
    emit sizeKnown(Url, Size);
    emit pendingChanged(pending());
}
