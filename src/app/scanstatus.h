#pragma once

#include <QObject>
#include <QString>

// The figures of the current scan: pages done and pages known so far (done, fetching,
// waiting to be read and queued), links listed in Links Found, sizes still to come and
// pages that failed. The window owns it; scan control and the links handler write it,
// and the status bar follows changed() (at most ten times a second: changed() comes for
// every link, the bar does not).
class ScanStatus : public QObject {
    Q_OBJECT
public:
    explicit ScanStatus(QObject *parent = nullptr);

    int linksFound() const { return m_linksFound; }
    int pagesInQueue() const { return m_pagesInQueue; }
    int pagesDone() const { return m_pagesDone; }
    int pagesKnown() const { return m_pagesKnown; }
    int sizesPending() const { return m_sizesPending; }
    int errors() const { return m_errors; }

    // A scan begins: every figure is 0.
    void startScan();
    void addLink();
    // The engine's figures: pages done, fetching, read next and queued.
    void setPages(int Done, int Fetching, int ToRead, int InQueue);
    void setSizesPending(int Pending);
    void addError();

    // "  1,234 of 5,678 pages, 12,345 links found, 2,345 sizes pending" (no sizes part
    // while none are pending).
    QString progressText() const;

signals:
    void changed();

private:
    int m_linksFound = 0;
    int m_pagesInQueue = 0;
    int m_pagesDone = 0;
    int m_pagesKnown = 0;
    int m_sizesPending = 0;
    int m_errors = 0;
};
