#pragma once

#include "download/downloaditem.h"
#include "download/itemstate.h"
#include "download/targetpath.h"
#include "download/transferrate.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <vector>

class TFetchService;

// The figures of a run for a progress display.
struct RunFigures {
    int Total = 0;          // items in the run, those Stop Download dropped included
    int Completed = 0;      // downloaded or found up to date
    int Failed = 0;         // failed
    int Stopped = 0;        // ended by Stop Download, their parts kept for resume
    qint64 Bytes = 0;       // bytes of the run's files there are now (parts of stopped ones too)
    qint64 TotalBytes = -1; // when the length of every item is known
    int Percent = 0;
    double Speed = -1;       // bytes a second over the last few seconds; below 0 while not known
    qint64 SecondsLeft = -1; // below 0 while not known
};

// "45 %, 12.3 MB of 40.0 MB, 2.1 MB/s, 0:13 left, 3 of 10 files" (", 2 stopped, 1 failed"
// when there are); the speed and the time left only once they are known.
QString FormatRunFigures(const RunFigures &Figures);
// "12.3 MB"
QString FormatBytes(qint64 Bytes);

// A download run: a queue of URLs fetched into files below an output folder, up to
// Parallel at a time (at most two per host), with the Error Log lines, row states and
// status texts a user sees. Used by the window and by linkharbor-cli alike; it shows
// nothing itself but tells through signals. It runs on the event loop: the Run calls
// return at once, and a Run call during a run adds its new items to the queue.
class TDownloadRun : public QObject {
    Q_OBJECT
public:
    enum class Result {
        Started,        // a new run began
        Appended,       // new items joined the run in progress
        NothingChecked, // Links Found, no run going: nothing checked; only "Download started" was logged
        NothingNew,     // a run is going and every item given is in it already
    };
    // Which list an item came from. Each list has its own states: an item of the Download
    // List never tells a Links Found row of the same URL anything.
    enum class ItemSource { LinksFound, DownloadList };
    static constexpr int MaxParallel = 6;
    static constexpr int MaxPerHost = 2;

    explicit TDownloadRun(TFetchService &Service, QObject *Parent = nullptr);

    void setSettings(const DownloadSettings &Settings) { m_settings = Settings; }
    // Whether the run writes the first and last lines of the Error Log ("Download
    // started ...", "No errors"); a run that is one part of a larger one leaves them to
    // its owner. On by default.
    void setLogBookends(bool Write) { m_logBookends = Write; }
    // 1 to MaxParallel; other values are ignored.
    void setParallel(int Count);

    // Links Found mode: the checked URLs, with credentials, by the Links Found path rules.
    Result RunLinks(const QStringList &CheckedUrls, const QString &OutputFolder,
                    const FetchCredentials &Credentials);
    // Download List mode: each line (short lines, "#" comments and the "Links from:"
    // heading of a saved list skipped; a line without "/" given one, see LineChanged).
    // The window passes TargetMode::DownloadList and no credentials; the command line
    // may choose the Links Found path rules and credentials.
    Result RunList(const QStringList &Lines, const QString &OutputFolder,
                   TargetMode Mode = TargetMode::DownloadList, const FetchCredentials &Credentials = {});
    // Stop Download: ends the transfers in progress (their parts are kept for resume; the
    // items are "stopped", not failed) and drops the items still waiting.
    void Stop();

    bool Running() const { return m_running; }
    bool Stopped() const { return m_stopped; }
    // Items that failed; stopped items are not among them.
    int ErrorCount() const { return m_errorCount; }
    int StoppedItems() const { return m_stoppedItems; }
    int TotalItems() const { return m_totalItems; }
    int CompletedItems() const { return m_completedItems; }
    RunFigures figures() const;

    // The status text at the end of a run (" Completed download of selected links",
    // " Download finished: 7 of 10 files, 3 failed (see Error Log)", " Download stopped:
    // 25 of 27 files, 2 stopped").
    static QString EndText(bool Stopped, int Completed, int Total, int Failed, int StoppedItems);
    // The download list text with blanks and line breaks removed at both ends.
    static QString TrimListText(const QString &Text);
    // A line of a list that names no URL: a "#" comment or the "Links from:" heading.
    static bool IsListComment(const QString &Line);
    // The URL a download list line names, as the run takes it (trimmed, "/" after a bare
    // host name), or an empty text for a line the run skips (short lines, comments).
    static QString ListItem(const QString &Line);
    // The host whose two-at-a-time limit an item's URL counts against.
    static QString HostOf(const QString &Url);

signals:
    // A line for the Error Log. A run starts its record with "Download started " and the
    // time and never clears what came before: the lines of a scan stay.
    void LogLine(const QString &Line);
    // The text of the download status panel.
    void Progress(const QString &Text);
    // At most ten times a second while a run goes, and once at its end.
    void FiguresChanged(const RunFigures &Figures);
    // An item's new state. Here and in the Error Log an item's URL is shown without the
    // user name and password written in it (WithoutUserInfo).
    void StateChanged(TDownloadRun::ItemSource Source, const QString &Url, const ItemState &State);
    // A download list line as the run rewrote it (trimmed, "/" appended).
    void LineChanged(int Index, const QString &Line);
    void RunningChanged(bool Running);

private:
    void begin();
    void startLog();
    void enqueue(ItemSource Source, const DownloadTask &Task);
    void setState(ItemSource Source, const QString &Url, const ItemState &State);
    // Drops the items still waiting: their state goes back to None, but they stay in the
    // run's count.
    void dropPending();
    // The end of a run: "No errors" when nothing failed, the last figures, the end text.
    void close();
    void pump();
    void schedulePump();
    void itemFinished(TDownloadItem *Item, TDownloadItem::Outcome Result, const QString &Reason);
    void releaseHost(TDownloadItem *Item);
    int transferCount() const;
    bool targetBusy(const QString &Target) const;
    void report();

    TFetchService &m_service;
    DownloadSettings m_settings;
    int m_parallel = 1;
    bool m_logBookends = true;

    bool m_running = false;
    bool m_stopped = false;
    bool m_pumpScheduled = false;
    bool m_inPump = false;
    int m_errorCount = 0;
    int m_stoppedItems = 0;
    int m_droppedItems = 0;
    int m_totalItems = 0;
    int m_completedItems = 0;
    struct Queued {
        ItemSource Source;
        DownloadTask Task;
        QString Host;
    };
    std::deque<Queued> m_pending;
    std::vector<TDownloadItem *> m_active;
    QHash<const TDownloadItem *, ItemSource> m_sourceOf;
    QHash<QString, int> m_activePerHost;
    QSet<TDownloadItem *> m_hostReleased; // active items off the network, still writing
    QSet<QString> m_inRun;                // URLs (with their targets) the run has taken
    qint64 m_finishedBytes = 0;
    qint64 m_finishedTotal = 0;
    bool m_finishedTotalKnown = true; // false once a stopped item of unknown length is counted
    double m_stoppedShare = 0;        // how much of their files the stopped items have
    qint64 m_finishedTransferred = 0;
    QString m_lastUrl; // of the item that last started or made progress

    QTimer m_reportTimer;
    QElapsedTimer m_clock;
    TransferRate m_rate; // of the bytes transferred
};
