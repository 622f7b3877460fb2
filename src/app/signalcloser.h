#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

// Turns SIGTERM and SIGINT into a normal close of a window, so that its closing steps
// (saving the sites, the options) run when the desktop session ends or the process is
// asked to quit. The signal handler only writes a byte to a pipe; the close happens on
// the main thread when the event loop reads it.
class SignalCloser : public QObject {
    Q_OBJECT
public:
    explicit SignalCloser(QWidget *window);
    ~SignalCloser() override;

    // False when the pipe or the handlers could not be set up (the program then runs
    // without them).
    bool active() const { return m_notifier != nullptr; }

private:
    void readSignal();

    QWidget *m_window;
    QSocketNotifier *m_notifier = nullptr;
};
