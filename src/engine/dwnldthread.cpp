#include "engine/dwnldthread.h"

TDwnldThread::TDwnldThread(QObject *Context, std::function<void()> Tick, QObject *Parent)
    : QThread(Parent), m_context(Context), m_tick(std::move(Tick)) {
}

void TDwnldThread::run() {
    while (!isInterruptionRequested()) {
        // The blocking call runs the tick on the main thread; this thread only sleeps.
        QMetaObject::invokeMethod(
            m_context, [this] { m_tick(); }, Qt::BlockingQueuedConnection);
        if (isInterruptionRequested())
            break;
        msleep(50);
    }
}
