#include "cli/downloadlanes.h"

#include "download/timestamp.h"
#include "net/fetchservice.h"

#include <QEventLoop>
#include <QHash>
#include <QThread>

#include <algorithm>
#include <mutex>
#include <numeric>

namespace {

constexpr qint64 FiguresIntervalMs = 100;

// Groups of list lines that must share a lane: lines are joined when they name the same
// host or go into the same host folder.
class LineGroups {
public:
    explicit LineGroups(qsizetype Count) : m_parent(size_t(Count)) {
        std::iota(m_parent.begin(), m_parent.end(), size_t(0));
    }
    void join(const QString &Key, size_t Line) {
        const auto found = m_owner.constFind(Key);
        if (found == m_owner.constEnd())
            m_owner.insert(Key, Line);
        else
            m_parent[root(Line)] = root(*found);
    }
    size_t root(size_t Line) {
        while (m_parent[Line] != Line)
            Line = m_parent[Line] = m_parent[m_parent[Line]];
        return Line;
    }

private:
    std::vector<size_t> m_parent;
    QHash<QString, size_t> m_owner; // the first line of each key
};

} // namespace

LanePlan PlanLanes(const QStringList &Lines, TargetMode Mode, int Parallel, int Threads) {
    LineGroups groups(Lines.size());
    std::vector<bool> item(size_t(Lines.size()), false);
    for (qsizetype i = 0; i < Lines.size(); ++i) {
        const QString url = TDownloadRun::ListItem(Lines[i]);
        if (url.isEmpty())
            continue; // skipped by the run wherever it goes
        item[size_t(i)] = true;
        groups.join(QStringLiteral("h ") + TDownloadRun::HostOf(url), size_t(i));
        groups.join(QStringLiteral("f ") + RelativeTargetPath(url, Mode).section(QLatin1Char('/'), 0, 0),
                    size_t(i));
    }
    // The lines of each group, in list order.
    QHash<size_t, std::vector<qsizetype>> members;
    std::vector<size_t> order; // groups by their first line
    for (qsizetype i = 0; i < Lines.size(); ++i) {
        if (!item[size_t(i)])
            continue;
        const size_t root = groups.root(size_t(i));
        auto &lines = members[root];
        if (lines.empty())
            order.push_back(root);
        lines.push_back(i);
    }
    const int lanes = std::min<int>({Threads, Parallel, int(order.size())});
    LanePlan plan;
    if (lanes <= 1) {
        plan.Lines = {Lines};
        plan.Parallel = {Parallel};
        return plan;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t A, size_t B) { return members[A].size() > members[B].size(); });
    std::vector<std::vector<qsizetype>> laneLines(static_cast<size_t>(lanes));
    for (const size_t group : order) {
        auto &fewest = *std::min_element(laneLines.begin(), laneLines.end(),
                                         [](const auto &A, const auto &B) { return A.size() < B.size(); });
        const auto &lines = members[group];
        fewest.insert(fewest.end(), lines.begin(), lines.end());
    }
    for (int lane = 0; lane < lanes; ++lane) {
        std::vector<qsizetype> &indexes = laneLines[size_t(lane)];
        std::sort(indexes.begin(), indexes.end());
        QStringList lines;
        lines.reserve(qsizetype(indexes.size()));
        for (const qsizetype i : indexes)
            lines << Lines[i];
        plan.Lines.push_back(lines);
        plan.Parallel.push_back(Parallel / lanes + (lane < Parallel % lanes ? 1 : 0));
    }
    return plan;
}

RunFigures CombineRunFigures(const std::vector<RunFigures> &Lanes) {
    RunFigures all;
    bool totalKnown = true;
    qint64 totalBytes = 0;
    double weightedPercent = 0;
    for (const RunFigures &lane : Lanes) {
        all.Total += lane.Total;
        all.Completed += lane.Completed;
        all.Failed += lane.Failed;
        all.Stopped += lane.Stopped;
        all.Bytes += lane.Bytes;
        // The lanes whose speed is known; none known, none is.
        if (lane.Speed >= 0)
            all.Speed = std::max(0.0, all.Speed) + lane.Speed;
        totalKnown = totalKnown && lane.TotalBytes >= 0;
        totalBytes += std::max<qint64>(0, lane.TotalBytes);
        weightedPercent += double(lane.Percent) * lane.Total;
        all.SecondsLeft = std::max(all.SecondsLeft, lane.SecondsLeft);
    }
    all.TotalBytes = totalKnown ? totalBytes : -1;
    // As in one run: the share of the files that is in, failed files counting as none.
    if (all.TotalBytes > 0)
        all.Percent = std::clamp(int(double(all.Bytes) / double(all.TotalBytes) * (all.Total - all.Failed) /
                                     std::max(1, all.Total) * 100),
                                 0, 100);
    else if (all.Total > 0)
        all.Percent = std::clamp(int(weightedPercent / all.Total), 0, 100);
    // The run is not whole while a lane is not: a stopped item that had every byte leaves
    // its lane at 99 %, though the bytes add up.
    if (std::any_of(Lanes.begin(), Lanes.end(), [](const RunFigures &Lane) { return Lane.Percent < 100; }))
        all.Percent = std::min(all.Percent, 99);
    // Lanes that are over have nothing left; the time left of those still going is
    // reckoned again from their speed together.
    if (all.SecondsLeft >= 0 && all.TotalBytes >= 0 && all.Speed > 0)
        all.SecondsLeft = qint64(double(all.TotalBytes - all.Bytes) / all.Speed);
    return all;
}

// One lane: its own fetch service and download run on its own thread and event loop.
// What the run tells goes to the owner's thread as queued calls.
class TDownloadLanes::Lane : public QThread {
public:
    Lane(TDownloadLanes &Owner, size_t Index, QStringList Lines, int Parallel, const QString &OutputFolder,
         TargetMode Mode, const FetchCredentials &Credentials, const DownloadSettings &Settings)
        : m_owner(Owner), m_index(Index), m_lines(std::move(Lines)), m_parallel(Parallel),
          m_outputFolder(OutputFolder), m_mode(Mode), m_credentials(Credentials), m_settings(Settings) {}

    // From the owner's thread; the run stops on its own thread.
    void stop() {
        std::lock_guard lock(m_lock);
        m_stopAsked = true;
        if (m_run)
            QMetaObject::invokeMethod(m_run, &TDownloadRun::Stop, Qt::QueuedConnection);
    }

    // Read once the thread has ended.
    bool Stopped = false;
    int Completed = 0;
    int Total = 0;
    int Failed = 0;
    int StoppedItems = 0;

protected:
    void run() override {
        TFetchService service;
        service.setConnectionLimits(TDownloadRun::MaxPerHost, 0);
        TDownloadRun run(service);
        run.setSettings(m_settings);
        run.setParallel(m_parallel);
        run.setLogBookends(false);
        TDownloadLanes *owner = &m_owner;
        const size_t index = m_index;
        connect(&run, &TDownloadRun::LogLine, owner,
                [owner](const QString &Line) { emit owner->LogLine(Line); });
        connect(&run, &TDownloadRun::FiguresChanged, owner,
                [owner, index](const RunFigures &Figures) { owner->laneFigures(index, Figures); });
        QEventLoop loop;
        connect(&run, &TDownloadRun::RunningChanged, &loop, [&loop](bool Running) {
            if (!Running)
                loop.quit();
        });
        bool stopAsked = false;
        {
            std::lock_guard lock(m_lock);
            m_run = &run;
            stopAsked = m_stopAsked;
        }
        run.RunList(m_lines, m_outputFolder, m_mode, m_credentials);
        if (stopAsked)
            run.Stop();
        if (run.Running())
            loop.exec();
        {
            std::lock_guard lock(m_lock);
            m_run = nullptr;
        }
        Stopped = run.Stopped();
        Completed = run.CompletedItems();
        Total = run.TotalItems();
        Failed = run.ErrorCount();
        StoppedItems = run.StoppedItems();
    }

private:
    TDownloadLanes &m_owner;
    const size_t m_index;
    const QStringList m_lines;
    const int m_parallel;
    const QString m_outputFolder;
    const TargetMode m_mode;
    const FetchCredentials m_credentials;
    const DownloadSettings m_settings;
    std::mutex m_lock;
    TDownloadRun *m_run = nullptr;
    bool m_stopAsked = false;
};

TDownloadLanes::TDownloadLanes(const LanePlan &Plan, const QString &OutputFolder, TargetMode Mode,
                               const FetchCredentials &Credentials, const DownloadSettings &Settings)
    : m_figures(Plan.Lines.size()), m_reported(Plan.Lines.size(), false) {
    for (size_t i = 0; i < Plan.Lines.size(); ++i) {
        m_lanes.push_back(std::make_unique<Lane>(*this, i, Plan.Lines[i], Plan.Parallel[i], OutputFolder,
                                                 Mode, Credentials, Settings));
        connect(m_lanes.back().get(), &QThread::finished, this, &TDownloadLanes::laneEnded);
    }
}

TDownloadLanes::~TDownloadLanes() {
    for (const auto &lane : m_lanes)
        lane->stop();
    for (const auto &lane : m_lanes)
        lane->wait();
}

void TDownloadLanes::Start() {
    m_running = true;
    emit RunningChanged(true);
    emit LogLine(QStringLiteral("Download started ") + CurrentTimeStamp());
    for (const auto &lane : m_lanes)
        lane->start();
}

void TDownloadLanes::Stop() {
    for (const auto &lane : m_lanes)
        lane->stop();
}

void TDownloadLanes::laneFigures(size_t Index, const RunFigures &Figures) {
    if (!m_reported[Index]) {
        m_reported[Index] = true;
        ++m_reporting;
    }
    m_figures[Index] = Figures;
    // Figures of some lanes only would show a smaller run than there is.
    if (m_reporting < m_lanes.size() ||
        (m_sinceFigures.isValid() && m_sinceFigures.elapsed() < FiguresIntervalMs))
        return;
    m_sinceFigures.start();
    emit FiguresChanged(CombineRunFigures(m_figures));
}

void TDownloadLanes::laneEnded() {
    if (++m_ended < m_lanes.size())
        return;
    int completed = 0, total = 0, stoppedItems = 0;
    for (const auto &lane : m_lanes) {
        lane->wait();
        m_stopped = m_stopped || lane->Stopped;
        completed += lane->Completed;
        total += lane->Total;
        m_failed += lane->Failed;
        stoppedItems += lane->StoppedItems;
    }
    if (m_failed == 0)
        emit LogLine(QStringLiteral("No errors"));
    m_running = false;
    emit FiguresChanged(CombineRunFigures(m_figures));
    emit Progress(TDownloadRun::EndText(m_stopped, completed, total, m_failed, stoppedItems));
    emit RunningChanged(false);
}
