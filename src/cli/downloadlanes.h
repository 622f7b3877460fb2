#pragma once

#include "download/downloaditem.h"
#include "download/downloadrun.h"
#include "download/targetpath.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>

#include <memory>
#include <vector>

// How a download list is shared out among lanes. A lane is a download run of its own,
// on a thread of its own with its own connections: a list from several hosts then keeps
// more than one CPU busy. Everything of one host, and everything that goes into one
// host folder, is in one lane, so the two-per-host limit and the rule that one file is
// written by one download at a time hold across lanes; each lane keeps the order of
// the list. One lane means: run the list as it is.
struct LanePlan {
    std::vector<QStringList> Lines; // the list lines of each lane
    std::vector<int> Parallel;      // downloads at once in each lane, together the Parallel given
};
// Pure. At most Threads lanes, at most Parallel, at most one per group of hosts; the
// largest groups first, each to the lane with the fewest lines so far.
LanePlan PlanLanes(const QStringList &Lines, TargetMode Mode, int Parallel, int Threads);

// The figures of several lanes as those of one run.
RunFigures CombineRunFigures(const std::vector<RunFigures> &Lanes);

// Runs a plan's lanes and tells what they do as one run would: the Error Log lines as
// they come (one "Download started" before them, "No errors" after them when nothing
// failed), the combined figures at most ten times a second and at the end, then the
// end text. Lives on the calling thread; its signals come there.
class TDownloadLanes : public QObject {
    Q_OBJECT
public:
    TDownloadLanes(const LanePlan &Plan, const QString &OutputFolder, TargetMode Mode,
                   const FetchCredentials &Credentials, const DownloadSettings &Settings);
    // Stops the lanes still running and waits for them.
    ~TDownloadLanes() override;

    void Start();
    // Stop Download in every lane.
    void Stop();

    bool Running() const { return m_running; }
    bool Stopped() const { return m_stopped; }
    int ErrorCount() const { return m_failed; }

signals:
    void LogLine(const QString &Line);
    void FiguresChanged(const RunFigures &Figures);
    void Progress(const QString &Text);
    void RunningChanged(bool Running);

private:
    class Lane;

    void laneFigures(size_t Index, const RunFigures &Figures);
    void laneEnded();

    std::vector<std::unique_ptr<Lane>> m_lanes;
    std::vector<RunFigures> m_figures;
    std::vector<bool> m_reported; // lanes whose figures have come
    size_t m_reporting = 0;
    QElapsedTimer m_sinceFigures;
    size_t m_ended = 0;
    bool m_running = false;
    bool m_stopped = false;
    int m_failed = 0;
};
