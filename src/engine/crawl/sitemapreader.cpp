/*
 * Fetches a site's robots.txt and sitemaps through the shared fetch service and turns them into
 * page URLs and problem reports. Start queues the two conventional files, and startWaiting runs up
 * to MaxRunning jobs, each writing into its own Sink, which parses a sitemap as its bytes arrive.
 * Every progress or finish signal calls deliver, which hands over the head file's URLs and retires
 * finished files in listing order. Index entries come back through queue as further sitemaps one
 * level deeper. PageFound and Problem may stop, restart or destroy the reader, so each loop that
 * calls them re-checks a QPointer and m_round before touching its state again.
 */
#include "engine/crawl/sitemapreader.h"

#include "engine/analysis/sitemapparse.h"
#include "net/fetchresult.h"
#include "net/fetchservice.h"

#include <QPointer>

#include <vector>

// Where a file's body goes as it arrives, inside the transfer: a sitemap is parsed there
// and then (its URLs wait in Urls for their turn), a robots.txt is kept, at most
// MaxSitemapBytes, and read when it is whole.
class TSitemapReader::Sink : public FetchSink {
public:
    Sink(Kind What, bool FollowIndex) : What(What), FollowIndex(FollowIndex) {}

    // An empty string names no failure, so any response head is accepted here; the status is
    // judged later, in ended.
    QString begin(const FetchResult &) override { return {}; }
    QString write(const char *Data, qint64 Size) override {
        // Counted before any check: for a failed sitemap, ended reads Received > 0 as some of it
        // having been parsed and handed over.
        Received += Size;
        const std::string_view bytes(Data, static_cast<std::size_t>(Size));
        if (What == Kind::Robots) {
            // The size is checked before appending, so Body never exceeds MaxSitemapBytes; the
            // reason gives the limit in whole megabytes.
            if (Body.size() + bytes.size() > MaxSitemapBytes)
                return QStringLiteral("larger than %1 MB").arg(MaxSitemapBytes / (1024 * 1024));
            Body.append(bytes);
            return {};
        }
        // Feed appends the URLs these bytes complete to Urls and keeps an unfinished <loc> for the
        // next call; a non-empty result is the failure reason.
        const std::string failure = Stream.Feed(bytes, Urls);
        // An index too deep to follow lists nothing worth keeping.
        if (!FollowIndex && Stream.Parser().Index())
            Urls.clear();
        return QString::fromStdString(failure);
    }

    const Kind What;
    const bool FollowIndex;
    TSitemapStream Stream;
    std::string Body;
    std::vector<std::string> Urls;
    qint64 Received = 0;
};

struct TSitemapReader::Running {
    File Entry;
    QPointer<TFetchJob> Job;
    std::shared_ptr<Sink> Body;
    bool Finished = false;
    bool Failed = false;
    int Status = 0;
    QString Error;
};

TSitemapReader::TSitemapReader(QObject *Parent)
    : QObject(Parent), m_service(TFetchService::Shared()) {
}

TSitemapReader::~TSitemapReader() {
    Stop();
}

void TSitemapReader::Start(const QString &Root, const FetchRequest &Request) {
    Stop();
    m_stopped = false;
    m_template = Request;
    m_template.Verb = FetchRequest::Method::Get;
    m_template.Headers = {"Accept: */*"};
    m_seen.clear();
    m_files = 0;
    m_outside = 0;
    queue(Root + QStringLiteral("/robots.txt"), Kind::Robots, 0, true);
    queue(Root + QStringLiteral("/sitemap.xml"), Kind::Sitemap, 0, true);
    startWaiting();
}

void TSitemapReader::Stop() {
    m_stopped = true;
    ++m_round;
    m_waiting.clear();
    // m_running is moved out and cleared before any cancel, since a moved-from deque's state is
    // unspecified; jobFinished reached meanwhile then finds no entry, and the Running objects live
    // until Stop returns.
    const std::deque<std::unique_ptr<Running>> running = std::move(m_running);
    m_running.clear();
    for (const auto &file : running)
        if (file->Job)
            file->Job->cancel();
}

void TSitemapReader::queue(const QString &Url, Kind What, int Level, bool Optional) {
    if (m_stopped || m_seen.contains(Url))
        return;
    m_seen.insert(Url);
    // m_seen takes the URL before the scope check, so a sitemap listed twice outside the scope is
    // reported once.
    if (What == Kind::Sitemap && InScope && !InScope(Url.toStdString())) {
        // m_outside is tested before it grows, so the first MaxFiles (100) out-of-scope sitemaps
        // are reported and the rest are dropped silently.
        if (m_outside++ < MaxFiles && Problem)
            Problem(Url.toStdString(), 0, "sitemap on another host: not read");
        return;
    }
    // Only sitemaps count, /sitemap.xml among them; the 101st is reported once, and it and every
    // later one is dropped.
    if (What == Kind::Sitemap && ++m_files > MaxFiles) {
        if (m_files == MaxFiles + 1 && Problem)
            Problem(Url.toStdString(), 0,
                    "not read: a site's sitemaps are read up to " + std::to_string(MaxFiles) + " files");
        return;
    }
    m_waiting.push_back(File{Url, What, Level, Optional});
}

void TSitemapReader::startWaiting() {
    while (!m_stopped && m_running.size() < static_cast<std::size_t>(MaxRunning) && !m_waiting.empty()) {
        auto file = std::make_unique<Running>();
        file->Entry = std::move(m_waiting.front());
        m_waiting.pop_front();
        // With MaxLevels 2, files at levels 0 and 1 may follow an index (1 and 2 are at most 2); a
        // level-2 file may not (3 > 2).
        file->Body = std::make_shared<Sink>(file->Entry.What, file->Entry.Level + 1 <= MaxLevels);
        FetchRequest request = m_template;
        request.Url = file->Entry.Url;
        request.Sink = file->Body;
        TFetchJob *job = m_service.start(std::move(request));
        file->Job = job;
        connect(job, &TFetchJob::progress, this, [this] { deliver(); });
        // Stop cancels jobs only after dropping their entries, so a cancelled outcome has nothing
        // left to update.
        connect(job, &TFetchJob::finished, this, [this, job](const FetchResult &Result) {
            if (Result.Result != FetchResult::Outcome::Cancelled)
                jobFinished(job, Result.Result != FetchResult::Outcome::Done, Result.Status, Result.Error);
        });
        m_running.push_back(std::move(file));
    }
}

void TSitemapReader::jobFinished(TFetchJob *Job, bool Failed, int Status, const QString &Error) {
    // Matched by pointer; a job already dropped by Stop matches nothing and is ignored.
    for (const auto &file : m_running) {
        if (file->Job != Job)
            continue;
        file->Finished = true;
        file->Failed = Failed;
        file->Status = Status;
        file->Error = Error;
        deliver();
        return;
    }
}

// Hands over what the first running file has read, and ends the files that are over, in
// the order they were listed; then starts the next ones.
void TSitemapReader::deliver() {
    if (m_delivering)
        return; // a handler ran the event loop: the outer round goes on with what is new
    // Checked at each delivery, so a scan asked to stop ends the reader at the next progress or
    // finish signal.
    if (ScanStopping && ScanStopping()) {
        Stop();
        return;
    }
    m_delivering = true;
    // alive turns null if a handler destroys the reader, and round changes if it calls Start or
    // Stop; either ends the loop before members that may be gone are touched.
    QPointer<TSitemapReader> alive(this);
    const unsigned round = m_round;
    while (!m_running.empty()) {
        Running &head = *m_running.front();
        if (!handOver(head) || !alive || m_round != round)
            break;
        // An unfinished head keeps the files behind it waiting, even those already finished: their
        // URLs stay in their Sink until their turn, which keeps pages in listing order.
        if (!head.Finished)
            break;
        ended(head);
        if (!alive || m_round != round)
            break;
        m_running.pop_front();
    }
    if (!alive)
        return;
    // Reset even after the round changed, or the new round's deliveries would all return at once;
    // Start already started its own files, so startWaiting runs only in the same round.
    m_delivering = false;
    if (m_round == round)
        startWaiting();
}

// False when a handler stopped the reader (or destroyed it).
bool TSitemapReader::handOver(Running &File) {
    Sink &sink = *File.Body;
    if (sink.Urls.empty())
        return true;
    // Swapped out before any handler runs, so bytes written into the Sink meanwhile collect in a
    // fresh list; index, from and level are copied because a handler that calls Stop destroys
    // File.
    std::vector<std::string> urls;
    urls.swap(sink.Urls);
    const bool index = sink.Stream.Parser().Index();
    const std::string from = File.Entry.Url.toStdString();
    const int level = File.Entry.Level;
    QPointer<TSitemapReader> alive(this);
    const unsigned round = m_round;
    for (const std::string &url : urls) {
        // Queued one level deeper and not optional, so their failures are reported; queue drops
        // repeats and sitemaps out of scope.
        if (index)
            queue(QString::fromStdString(url), Kind::Sitemap, level + 1, false);
        else if (PageFound)
            PageFound(url, from);
        if (!alive || m_round != round)
            return false;
    }
    return true;
}

void TSitemapReader::ended(Running &File) {
    Sink &sink = *File.Body;
    const std::string url = File.Entry.Url.toStdString();
    QPointer<TSitemapReader> alive(this);
    const unsigned round = m_round;
    const auto over = [&] { return !alive || m_round != round; };
    // Only 2xx counts as an answer; a 404, for one, does not.
    const bool answered = File.Status >= 200 && File.Status <= 299;
    if (File.Entry.What == Kind::Robots) {
        // Robots files and /sitemap.xml are there by choice: their absence is no problem.
        if (File.Failed || !answered)
            return;
        // Body is moved out; only absolute http or https addresses are queued, each at level 0.
        const std::string body = std::move(sink.Body);
        for (const std::string &sitemap : RobotsSitemaps(body)) {
            const QString target = QString::fromStdString(sitemap);
            if (target.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                target.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
                queue(target, Kind::Sitemap, 0, false);
            if (over())
                return;
        }
        return;
    }
    // E.g. /sitemap.xml answering 404 is optional and reports nothing; a sitemap named in
    // robots.txt answering 404 reports "sitemap not read" with Status 404; one cut off after some
    // bytes reports "read in part" even when optional.
    std::string failure;
    if (File.Failed) {
        // What arrived before the failure has been read and handed over.
        if (sink.Received > 0)
            failure = "sitemap read in part: " + File.Error.toStdString();
        else if (!File.Entry.Optional)
            failure = "sitemap not read: " + File.Error.toStdString();
    } else if (!answered) {
        if (!File.Entry.Optional)
            failure = "sitemap not read";
    } else {
        // Finish parses the rest of the stream into Urls, which are handed over before any problem
        // is reported; a non-empty result means the file ended early.
        const std::string rest = sink.Stream.Finish(sink.Urls);
        if (!handOver(File))
            return;
        if (!rest.empty())
            failure = "sitemap read in part: " + rest;
    }
    if (!failure.empty() && Problem) {
        Problem(url, File.Status, failure);
        if (over())
            return;
    }
    // A level-2 index had its entries cleared in its Sink; this reports that they were not
    // followed.
    if (sink.Stream.Parser().Index() && File.Entry.Level + 1 > MaxLevels && Problem)
        Problem(url, File.Status,
                "sitemap index not followed: indexes are followed " + std::to_string(MaxLevels) +
                    " levels deep");
}
