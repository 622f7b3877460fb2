#include "download/downloadrun.h"

#include "download/timestamp.h"
#include "download/urisplit.h"
#include "net/urlorigin.h"

#include <algorithm>

namespace {

constexpr int ReportIntervalMs = 100;

QString clockText(qint64 Seconds) {
    const qint64 hours = Seconds / 3600, minutes = Seconds / 60 % 60, seconds = Seconds % 60;
    const QString tail = QStringLiteral("%1:%2")
                             .arg(minutes, hours ? 2 : 1, 10, QLatin1Char('0'))
                             .arg(seconds, 2, 10, QLatin1Char('0'));
    return hours ? QString::number(hours) + QLatin1Char(':') + tail : tail;
}

} // namespace

QString FormatBytes(qint64 Bytes) {
    static const char *const units[] = {"KB", "MB", "GB", "TB"};
    if (Bytes < 1000)
        return QString::number(Bytes) + QStringLiteral(" bytes");
    double value = double(Bytes);
    int unit = -1;
    while (value >= 1000 && unit < 3) {
        value /= 1000;
        ++unit;
    }
    return QString::number(value, 'f', value < 10 ? 2 : 1) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString FormatRunFigures(const RunFigures &Figures) {
    QStringList parts;
    parts << QString::number(Figures.Percent) + QStringLiteral(" %");
    parts << (Figures.TotalBytes >= 0
                  ? FormatBytes(Figures.Bytes) + QStringLiteral(" of ") + FormatBytes(Figures.TotalBytes)
                  : FormatBytes(Figures.Bytes));
    if (Figures.Speed >= 0)
        parts << FormatBytes(qint64(Figures.Speed)) + QStringLiteral("/s");
    if (Figures.SecondsLeft >= 0)
        parts << clockText(Figures.SecondsLeft) + QStringLiteral(" left");
    QString files = QStringLiteral("%1 of %2 files").arg(Figures.Completed).arg(Figures.Total);
    if (Figures.Stopped > 0)
        files += QStringLiteral(", %1 stopped").arg(Figures.Stopped);
    if (Figures.Failed > 0)
        files += QStringLiteral(", %1 failed").arg(Figures.Failed);
    parts << files;
    return parts.join(QStringLiteral(", "));
}

TDownloadRun::TDownloadRun(TFetchService &Service, QObject *Parent) : QObject(Parent), m_service(Service) {
    m_reportTimer.setInterval(ReportIntervalMs);
    connect(&m_reportTimer, &QTimer::timeout, this, &TDownloadRun::report);
}

void TDownloadRun::setParallel(int Count) {
    if (Count >= 1 && Count <= MaxParallel)
        m_parallel = Count;
    schedulePump();
}

QString TDownloadRun::TrimListText(const QString &Text) {
    return Text.trimmed();
}

bool TDownloadRun::IsListComment(const QString &Line) {
    const QString text = Line.trimmed();
    return text.startsWith(QLatin1Char('#')) || text.startsWith(QLatin1String("Links from:"));
}

QString TDownloadRun::ListItem(const QString &Line) {
    QString line = Line.trimmed();
    if (line.size() < 4 || IsListComment(line))
        return {};
    // A bare host name names its root page. The "/" goes after the trimmed text, so
    // that blanks at the end of a line cannot end up inside the URL.
    if (!line.contains(QLatin1Char('/')))
        line += QLatin1Char('/');
    return line;
}

TDownloadRun::Result TDownloadRun::RunLinks(const QStringList &CheckedUrls, const QString &OutputFolder,
                                            const FetchCredentials &Credentials) {
    const QString folder = WithTrailingSeparator(OutputFolder);
    if (!m_running) {
        startLog();
        m_errorCount = 0;
        if (CheckedUrls.isEmpty())
            return Result::NothingChecked;
        begin();
    }
    const int before = m_totalItems;
    for (const QString &url : CheckedUrls)
        enqueue(ItemSource::LinksFound,
                {url, TargetPath(folder, url, TargetMode::LinksFound), Credentials, folder});
    if (m_totalItems == before)
        return Result::NothingNew;
    schedulePump();
    return before == 0 ? Result::Started : Result::Appended;
}

TDownloadRun::Result TDownloadRun::RunList(const QStringList &Lines, const QString &OutputFolder,
                                           TargetMode Mode, const FetchCredentials &Credentials) {
    const QString folder = WithTrailingSeparator(OutputFolder);
    const bool appending = m_running;
    if (!appending) {
        begin();
        startLog();
    }
    const int before = m_totalItems;
    for (int i = 0; i < Lines.size(); ++i) {
        const QString line = ListItem(Lines[i]);
        if (line.isEmpty())
            continue;
        if (line != Lines[i])
            emit LineChanged(i, line);
        enqueue(ItemSource::DownloadList, {line, TargetPath(folder, line, Mode), Credentials, folder});
    }
    schedulePump();
    if (!appending)
        return Result::Started;
    return m_totalItems == before ? Result::NothingNew : Result::Appended;
}

// The run's heading in the Error Log; what the log held before stays above it.
void TDownloadRun::startLog() {
    if (m_logBookends)
        emit LogLine(QStringLiteral("Download started ") + CurrentTimeStamp());
}

void TDownloadRun::begin() {
    emit Progress(QString());
    m_running = true;
    m_stopped = false;
    m_completedItems = 0;
    m_totalItems = 0;
    m_errorCount = 0;
    m_stoppedItems = 0;
    m_droppedItems = 0;
    m_inRun.clear();
    m_finishedBytes = 0;
    m_finishedTotal = 0;
    m_finishedTotalKnown = true;
    m_stoppedShare = 0;
    m_finishedTransferred = 0;
    m_rate.restart();
    m_clock.start();
    m_reportTimer.start();
    emit RunningChanged(true);
}

void TDownloadRun::enqueue(ItemSource Source, const DownloadTask &Task) {
    const QString key = Task.Url + QLatin1Char('\n') + Task.Target;
    if (m_inRun.contains(key))
        return;
    m_inRun.insert(key);
    m_pending.push_back({Source, Task, HostOf(Task.Url)});
    ++m_totalItems;
    setState(Source, Task.Url, DownloadState::Queued);
    // The first requests go out while the rest of a long list is still being queued.
    if (transferCount() < m_parallel)
        pump();
}

void TDownloadRun::setState(ItemSource Source, const QString &Url, const ItemState &State) {
    emit StateChanged(Source, WithoutUserInfo(Url), State);
}

QString TDownloadRun::HostOf(const QString &Url) {
    const UrlOrigin origin = ParseOrigin(Url);
    return origin.valid() ? origin.Host : Url;
}

void TDownloadRun::schedulePump() {
    if (m_pumpScheduled || !m_running)
        return;
    m_pumpScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_pumpScheduled = false;
            pump();
        },
        Qt::QueuedConnection);
}

int TDownloadRun::transferCount() const {
    return static_cast<int>(std::count_if(m_active.begin(), m_active.end(),
                                          [](const TDownloadItem *Item) { return Item->transferring(); }));
}

// Two URLs may name the same file (http and https, say): one at a time writes it.
bool TDownloadRun::targetBusy(const QString &Target) const {
    return std::any_of(m_active.begin(), m_active.end(),
                       [&Target](const TDownloadItem *Item) { return Item->task().Target == Target; });
}

void TDownloadRun::releaseHost(TDownloadItem *Item) {
    if (m_hostReleased.contains(Item))
        return;
    m_hostReleased.insert(Item);
    const QString host = HostOf(Item->task().Url);
    if (--m_activePerHost[host] <= 0)
        m_activePerHost.remove(host);
}

void TDownloadRun::pump() {
    if (!m_running || m_inPump)
        return;
    m_inPump = true;
    while (!m_stopped && transferCount() < m_parallel) {
        auto next = std::find_if(m_pending.begin(), m_pending.end(), [this](const Queued &Item) {
            return m_activePerHost.value(Item.Host) < MaxPerHost && !targetBusy(Item.Task.Target);
        });
        if (next == m_pending.end())
            break;
        const DownloadTask task = next->Task;
        const QString host = next->Host;
        const ItemSource source = next->Source;
        m_pending.erase(next);
        auto *item = new TDownloadItem(m_service, task, m_settings, this);
        m_active.push_back(item);
        m_sourceOf.insert(item, source);
        ++m_activePerHost[host];
        m_lastUrl = task.Url;
        connect(item, &TDownloadItem::finished, this,
                [this, item](TDownloadItem::Outcome Result, const QString &Reason) {
                    itemFinished(item, Result, Reason);
                });
        connect(item, &TDownloadItem::progress, this, [this, item] { m_lastUrl = item->task().Url; });
        // The next request goes out while this item is still putting its file in place.
        connect(item, &TDownloadItem::transferEnded, this, [this, item] {
            releaseHost(item);
            pump();
        });
        setState(source, task.Url, ItemState::downloading(0));
        item->start();
    }
    m_inPump = false;
    if (m_active.empty() && (m_pending.empty() || m_stopped)) {
        // Items given while a stopped run wound down go the way of those Stop dropped.
        dropPending();
        close();
    }
}

void TDownloadRun::itemFinished(TDownloadItem *Item, TDownloadItem::Outcome Result, const QString &Reason) {
    const auto found = std::find(m_active.begin(), m_active.end(), Item);
    if (found == m_active.end())
        return;
    m_active.erase(found);
    const ItemSource source = m_sourceOf.take(Item);
    // A user name and password written in the URL are never shown.
    const QString url = WithoutUserInfo(Item->task().Url);
    releaseHost(Item);
    m_hostReleased.remove(Item);
    m_finishedTransferred += Item->transferred();
    // A failed file counts as an item but not in the bytes: the byte figures are those
    // of the files the run brings in. A stopped one is still to come: its part counts,
    // and so does the length it will have.
    if (Result == TDownloadItem::Outcome::Done || Result == TDownloadItem::Outcome::UpToDate) {
        m_finishedBytes += Item->have();
        m_finishedTotal += Item->total() >= 0 ? Item->total() : Item->have();
    } else if (Result == TDownloadItem::Outcome::Stopped) {
        m_finishedBytes += Item->have();
        if (Item->total() > 0) {
            m_finishedTotal += Item->total();
            m_stoppedShare += std::min(1.0, double(Item->have()) / double(Item->total()));
        } else {
            m_finishedTotalKnown = false;
        }
    }
    Item->deleteLater();

    switch (Result) {
    case TDownloadItem::Outcome::Done:
        ++m_completedItems;
        setState(source, url, DownloadState::Done);
        break;
    case TDownloadItem::Outcome::UpToDate:
        ++m_completedItems;
        emit LogLine(QStringLiteral("Kept ") + url + QStringLiteral(" - up to date"));
        setState(source, url, DownloadState::UpToDate);
        break;
    case TDownloadItem::Outcome::Failed:
        ++m_errorCount;
        emit LogLine(QStringLiteral("Error downloading ") + url + QStringLiteral(" - ") + Reason);
        setState(source, url, ItemState::failed(Reason));
        break;
    case TDownloadItem::Outcome::Stopped:
        // Not an error: the user ended it, and the next run goes on from its part.
        ++m_stoppedItems;
        emit LogLine(QStringLiteral("Stopped ") + url + QStringLiteral(" - ") + Reason);
        setState(source, url, DownloadState::Stopped);
        break;
    }
    // The next item starts right away, unless this one ended inside pump() itself.
    if (m_inPump)
        schedulePump();
    else
        pump();
}

void TDownloadRun::Stop() {
    if (!m_running)
        return;
    m_stopped = true;
    dropPending();
    const std::vector<TDownloadItem *> active = m_active;
    for (TDownloadItem *item : active)
        item->stop();
    schedulePump();
}

// They stay in the run's count of items, never done, so that a stopped run does not read
// as complete.
void TDownloadRun::dropPending() {
    for (const Queued &item : m_pending)
        setState(item.Source, item.Task.Url, DownloadState::None);
    m_droppedItems += static_cast<int>(m_pending.size());
    m_pending.clear();
}

RunFigures TDownloadRun::figures() const {
    RunFigures figures;
    figures.Total = m_totalItems;
    figures.Completed = m_completedItems;
    figures.Failed = m_errorCount;
    figures.Stopped = m_stoppedItems;
    figures.Bytes = m_finishedBytes;
    qint64 totalBytes = m_finishedTotal;
    // The length of a file that was never asked for is not known.
    bool totalKnown = m_pending.empty() && m_droppedItems == 0 && m_finishedTotalKnown;
    double itemsIn = m_completedItems + m_stoppedShare;
    for (const TDownloadItem *item : m_active) {
        figures.Bytes += item->have();
        if (item->total() > 0) {
            totalBytes += item->total();
            itemsIn += std::min(1.0, double(item->have()) / double(item->total()));
        } else {
            totalKnown = false;
        }
    }
    figures.TotalBytes = totalKnown ? totalBytes : -1;
    // The share of the run's files that is in. A failed file never comes: its share stays
    // out, so that a run whose files failed never reads as whole (the byte figures leave
    // failed files out altogether).
    double fraction = 0;
    if (figures.TotalBytes > 0)
        fraction = double(figures.Bytes) / double(figures.TotalBytes) * (m_totalItems - m_errorCount) /
                   std::max(1, m_totalItems);
    else if (m_totalItems > 0)
        fraction = itemsIn / m_totalItems;
    if (!m_running && !m_stopped && m_errorCount == 0)
        fraction = 1;
    // The share of the run's files dealt with, failed ones included: what the time left
    // is reckoned from when the bytes cannot tell.
    const double handled = m_totalItems > 0 ? (itemsIn + m_errorCount) / m_totalItems : 0;
    figures.Percent = std::clamp(int(fraction * 100), 0, 100);
    // A stopped item may have had every byte but not the end of its transfer.
    if (m_stoppedItems > 0 || m_droppedItems > 0)
        figures.Percent = std::min(figures.Percent, 99);

    if (const std::optional<double> speed = m_rate.bytesPerSecond())
        figures.Speed = *speed;
    // A run over before its speed was known: its average, which is then a true one.
    const qint64 elapsed = m_clock.isValid() ? m_clock.elapsed() : 0;
    if (figures.Speed < 0 && !m_running && elapsed > 0 && m_finishedTransferred > 0)
        figures.Speed = double(m_finishedTransferred) * 1000.0 / double(elapsed);
    // Nothing is left to come of a run that is over.
    if (!m_running)
        return figures;
    if (figures.TotalBytes >= 0 && figures.Speed > 0)
        figures.SecondsLeft = qint64(double(figures.TotalBytes - figures.Bytes) / figures.Speed);
    else if (handled > 0.01 && handled < 1 && elapsed >= TransferRate::SettleMs)
        figures.SecondsLeft = qint64(double(elapsed) / 1000.0 * (1 - handled) / handled);
    return figures;
}

void TDownloadRun::report() {
    if (!m_running)
        return;
    qint64 transferred = m_finishedTransferred;
    for (const TDownloadItem *item : m_active)
        transferred += item->transferred();
    m_rate.add(m_clock.elapsed(), transferred);

    const RunFigures figures = this->figures();
    emit FiguresChanged(figures);
    for (const TDownloadItem *item : m_active) {
        if (item->total() > 0)
            setState(m_sourceOf.value(item), item->task().Url,
                     ItemState::downloading(int(std::min<qint64>(100, item->have() * 100 / item->total()))));
    }
    if (m_active.empty())
        return;
    const TDownloadItem *item = m_active.front();
    const QString total =
        item->total() > 0 ? QString::number(item->total()) : QStringLiteral("unknown total");
    emit Progress(QStringLiteral(" Downloading ") + DocumentName(WithoutUserInfo(m_lastUrl), QString()) +
                  QStringLiteral(" (") + QString::number(item->have()) + QStringLiteral(" bytes of ") +
                  total + QStringLiteral(" received); ") + QString::number(m_completedItems) +
                  QStringLiteral(" of ") + QString::number(m_totalItems) +
                  QStringLiteral(" items completed"));
}

void TDownloadRun::close() {
    if (m_errorCount == 0 && m_logBookends)
        emit LogLine(QStringLiteral("No errors"));
    m_running = false;
    m_reportTimer.stop();
    emit FiguresChanged(figures());
    emit Progress(EndText(m_stopped, m_completedItems, m_totalItems, m_errorCount, m_stoppedItems));
    emit RunningChanged(false);
}

QString TDownloadRun::EndText(bool Stopped, int Completed, int Total, int Failed, int StoppedItems) {
    QString failed = StoppedItems > 0 ? QStringLiteral(", %1 stopped").arg(StoppedItems) : QString();
    if (Failed > 0)
        failed += QStringLiteral(", %1 failed (see Error Log)").arg(Failed);
    if (Stopped)
        return QStringLiteral(" Download stopped: %1 of %2 files").arg(Completed).arg(Total) + failed;
    if (Failed > 0)
        return QStringLiteral(" Download finished: %1 of %2 files").arg(Completed).arg(Total) + failed;
    return QStringLiteral(" Completed download of selected links");
}
