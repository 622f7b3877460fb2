#pragma once

#include <QThread>

#include <functional>

// Drives the fetch scheduler: every 50 ms it hands one tick to the thread of Context
// (the main thread) and waits until the tick has run, so the scheduler itself is only
// ever touched on the main thread. The tick ends the thread through Finish().
class TDwnldThread : public QThread {
    Q_OBJECT
public:
    TDwnldThread(QObject *Context, std::function<void()> Tick, QObject *Parent = nullptr);

    // Called from the tick once the scheduler has been idle long enough.
    void Finish() { requestInterruption(); }

protected:
    void run() override;

private:
    QObject *m_context;
    std::function<void()> m_tick;
};
