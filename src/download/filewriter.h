#pragma once

#include "download/downloaditem.h"

#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Puts finished downloads in place (FinishDownload) on a thread of its own, so that the
// thread of the transfers goes on with the network while the files are written, closed,
// renamed and dated. Waking a sleeping thread is dear on small machines, so the writer
// is woken once for a few files: when several wait, or when the owner's event loop is
// about to sleep itself. Results come back on the owner's thread, in the order the jobs
// were given, a batch at a time.
class TFileWriter : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(const FinishOutcome &)>;

    explicit TFileWriter(QObject *Parent = nullptr);
    // Finishes the jobs still queued (their files are whole), then ends the thread.
    // Their callbacks are not called.
    ~TFileWriter() override;
    TFileWriter(const TFileWriter &) = delete;
    TFileWriter &operator=(const TFileWriter &) = delete;

    // Queues Job. Done runs later on this object's thread, unless Context is gone by then.
    void post(FinishJob Job, QObject *Context, Callback Done);
    // Jobs given and not yet answered.
    int pending() const { return static_cast<int>(m_waiting.size()); }

private:
    struct Waiting {
        QPointer<QObject> Context;
        Callback Done;
    };

    void wake();
    void work();
    void deliver();

    std::mutex m_mutex;
    std::condition_variable m_wakeUp;
    std::deque<FinishJob> m_queue;        // waiting to be written
    std::vector<FinishOutcome> m_answers; // written, waiting to be told, in order
    bool m_sleeping = false;
    bool m_quit = false;
    bool m_deliveryPosted = false;
    std::deque<Waiting> m_waiting; // the owner's thread only: one for each job not yet told
    std::thread m_thread;
};
