#include "download/filewriter.h"

#include <QAbstractEventDispatcher>

namespace {

// Files gathered before the writer is woken while the owner is busy.
constexpr size_t WakeBatch = 8;
// Answers gathered before the owner is told while the writer still has work.
constexpr size_t AnswerBatch = 8;

} // namespace

TFileWriter::TFileWriter(QObject *Parent) : QObject(Parent) {
    // The owner's loop is about to wait: whatever is queued is all the writer gets for now.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TFileWriter::wake);
    m_thread = std::thread([this] { work(); });
}

TFileWriter::~TFileWriter() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wakeUp.notify_one();
    m_thread.join();
}

void TFileWriter::post(FinishJob Job, QObject *Context, Callback Done) {
    m_waiting.push_back({Context, std::move(Done)});
    bool wakeNow = false;
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(Job));
        wakeNow = m_sleeping && m_queue.size() >= WakeBatch;
        if (wakeNow)
            m_sleeping = false;
    }
    if (wakeNow)
        m_wakeUp.notify_one();
}

void TFileWriter::wake() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_sleeping || m_queue.empty())
            return;
        m_sleeping = false;
    }
    m_wakeUp.notify_one();
}

void TFileWriter::work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_queue.empty()) {
            if (m_quit)
                return;
            m_sleeping = true;
            m_wakeUp.wait(lock, [this] { return !m_sleeping || m_quit; });
            m_sleeping = false;
            continue;
        }
        FinishJob job = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        FinishOutcome outcome = FinishDownload(job);
        job = FinishJob(); // the part and its buffer go now, not when the owner is told
        lock.lock();
        if (m_quit)
            continue; // nobody is left to tell
        m_answers.push_back(std::move(outcome));
        if (!m_deliveryPosted && (m_queue.empty() || m_answers.size() >= AnswerBatch)) {
            m_deliveryPosted = true;
            QMetaObject::invokeMethod(this, &TFileWriter::deliver, Qt::QueuedConnection);
        }
    }
}

void TFileWriter::deliver() {
    std::vector<FinishOutcome> answers;
    {
        std::lock_guard lock(m_mutex);
        answers.swap(m_answers);
        m_deliveryPosted = false;
    }
    // A callback may end the run that owns this writer.
    const QPointer<TFileWriter> self(this);
    for (const FinishOutcome &answer : answers) {
        if (!self)
            return;
        const Waiting waiting = std::move(m_waiting.front());
        m_waiting.pop_front();
        if (waiting.Context)
            waiting.Done(answer);
    }
}
