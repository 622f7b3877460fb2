#include "engine/crawl/tickthread.h"

#include <atomic>

TDwnldThread::TDwnldThread(QObject *Context, std::function<void()> Tick, QObject *Parent)
    : QThread(Parent), m_context(Context), m_tick(std::move(Tick)) {
}

void TDwnldThread::run() {
    while (!isInterruptionRequested()) {
        // The blocking call runs the tick on the main thread; this thread only sleeps.
        // The atomic states the ordering of that call for race checkers that cannot see
        // inside Qt.
        std::atomic<int> handoff{0};
        handoff.store(1, std::memory_order_release);
        QMetaObject::invokeMethod(
            m_context,
            [&] {
                (void)handoff.load(std::memory_order_acquire);
                m_tick();
                handoff.store(2, std::memory_order_release);
            },
            Qt::BlockingQueuedConnection);
        (void)handoff.load(std::memory_order_acquire);
        if (isInterruptionRequested())
            break;
        msleep(50);
    }
}
