#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <string>

class LinksFound;
class LinksModel;
class TSizeLookupThread;
class TfrmMain;

// Scan Site and Stop Scan, and the window's side of the engine's events: configures the
// engine from the selected site, follows the scan in the status bar and the Error Log,
// and lists the links found with their sizes as they come. Stop Scan and closing the
// window end the size look-ups too.
class ScanControl : public QObject {
    Q_OBJECT
public:
    explicit ScanControl(TfrmMain &window);

    // The model shown by lstLinks.
    LinksModel &linksModel() { return *m_model; }
    // The size look-ups of the links of the current scan.

    // Adds one line to the Error Log.
    void errorLog(const QString &line);

signals:
    // The engine ended its work: the list holds the scan's rows (sizes may still come).
    void scanEnded();

public slots:
    void actScanSiteExecute();
    // F5 on a tab where Scan Site is off: the same scan, or a note in the status bar
    // saying why there is none.
    void actScanKeyExecute();
    void actStopScanExecute();

public:
    void Scan1Working(bool Working);
    void Scan1UpdatedStats(int InQueue, int Fetching, int ToRead, int Done);
    void Scan1Error(const std::string &Url, const std::string &Reason);

private:
    // Idle again: Scan Site enabled, Stop Scan disabled, normal cursor over the links.
    void backToIdle();
    // The status bar at most every StatusIntervalMs: the figures change with every link
    // and every size, the bar and panel follow them a few times a second.
    void scheduleStatus();
    void refreshStatus();
    // "N links found, done", with the sizes still to come once the scan has ended.
    void showDoneStatus();

    TfrmMain &m_window;
    LinksModel *m_model = nullptr;
    LinksFound *m_links = nullptr;
    TSizeLookupThread *m_sizes = nullptr;
    bool m_scanning = false; // from a scan's start to the engine's end of work
    bool m_stopped = false;  // Stop Scan was chosen, or a page or time limit stopped the scan
    QString m_queueNotice;   // the queue limit's notice for the current scan; empty when none
    QTimer m_statusTimer;

public:
    static constexpr int StatusIntervalMs = 100;
};

// Creates the site commands and scan control on the window; a second call does nothing.
void AttachScanFeatures(TfrmMain &window);
