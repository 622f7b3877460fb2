#pragma once

#include <QObject>
#include <QString>

// The figures of the current scan: links listed in Links Found, pages waiting in the
// engine's queue and pages that failed. The window owns it; scan control and the links
// handler write it, and the status bar follows changed().
class ScanStatus : public QObject {
    Q_OBJECT
public:
    explicit ScanStatus(QObject *parent = nullptr);

    int linksFound() const { return m_linksFound; }
    int pagesInQueue() const { return m_pagesInQueue; }
    int errors() const { return m_errors; }

    // A scan begins: every figure is 0.
    void startScan();
    void addLink();
    void setPagesInQueue(int Pages);
    void addError();

    // "  12 links found, 3 pages in queue"
    QString queueText() const;

signals:
    void changed();

private:
    int m_linksFound = 0;
    int m_pagesInQueue = 0;
    int m_errors = 0;
};
