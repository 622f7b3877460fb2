#include "support/rununtil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

bool RunUntil(const std::function<bool()> &Done, int Seconds) {
    QElapsedTimer timer;
    timer.start();
    while (!Done()) {
        if (timer.elapsed() > Seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}
