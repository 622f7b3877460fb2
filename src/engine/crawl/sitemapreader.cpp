#include "engine/crawl/sitemapreader.h"

#include "engine/analysis/sitemapparse.h"
#include "net/fetchresult.h"
#include "net/fetchservice.h"

#include <QPointer>

namespace {

// Collects a body of at most MaxSitemapBytes.
class BoundedSink : public FetchSink {
public:
    QString begin(const FetchResult &) override { return {}; }
    QString write(const char *Data, qint64 Size) override {
        if (Body.size() + static_cast<std::size_t>(Size) > MaxSitemapBytes)
            return QStringLiteral("larger than %1 MB").arg(MaxSitemapBytes / (1024 * 1024));
        Body.append(Data, static_cast<std::size_t>(Size));
        return {};
    }
    std::string Body;
};

} // namespace

TSitemapReader::TSitemapReader(QObject *Parent)
    : QObject(Parent), m_service(std::make_unique<TFetchService>()) {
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
    fetch(Root + QStringLiteral("/robots.txt"), Kind::Robots, 0, true);
    fetch(Root + QStringLiteral("/sitemap.xml"), Kind::Sitemap, 0, true);
}

void TSitemapReader::Stop() {
    m_stopped = true;
    const QSet<TFetchJob *> jobs = m_jobs;
    for (TFetchJob *job : jobs)
        job->cancel();
}

void TSitemapReader::fetch(const QString &Url, Kind What, int Level, bool Optional) {
    if (m_stopped || m_seen.contains(Url))
        return;
    m_seen.insert(Url);
    if (What == Kind::Sitemap && ++m_files > MaxFiles) {
        if (m_files == MaxFiles + 1 && Problem)
            Problem(Url.toStdString(), 0,
                    "not read: a site's sitemaps are read up to " + std::to_string(MaxFiles) + " files");
        return;
    }
    FetchRequest request = m_template;
    request.Url = Url;
    auto sink = std::make_shared<BoundedSink>();
    request.Sink = sink;
    TFetchJob *job = m_service->start(std::move(request));
    m_jobs.insert(job);
    ++m_running;
    connect(job, &TFetchJob::finished, this, [=, this](const FetchResult &Result) {
        m_jobs.remove(job);
        --m_running;
        if (Result.Result == FetchResult::Outcome::Cancelled)
            return;
        finished(Url, What, Level, Optional, Result.Status, Result.Result != FetchResult::Outcome::Done,
                 Result.Error, sink->Body);
    });
}

void TSitemapReader::finished(const QString &Url, Kind What, int Level, bool Optional, int Status,
                              bool Failed, const QString &Error, const std::string &Body) {
    if (m_stopped)
        return;
    const std::string url = Url.toStdString();
    // Robots files and /sitemap.xml are there by choice: their absence is no problem.
    if (Failed || Status < 200 || Status > 299) {
        if (!Optional && Problem)
            Problem(url, Status, Failed ? "sitemap not read: " + Error.toStdString() : "sitemap not read");
        return;
    }
    if (What == Kind::Robots) {
        for (const std::string &sitemap : RobotsSitemaps(Body)) {
            const QString target = QString::fromStdString(sitemap);
            if (target.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                target.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
                fetch(target, Kind::Sitemap, 0, false);
        }
        return;
    }
    std::string unpacked;
    const std::string *xml = &Body;
    if (LooksGzipped(Body)) {
        const std::string failure = Gunzip(Body, MaxSitemapBytes, unpacked);
        if (!failure.empty() && Problem)
            Problem(url, Status, "sitemap read in part: " + failure);
        xml = &unpacked;
    }
    const TSitemapContent content = ParseSitemap(*xml);
    if (content.Truncated && Problem)
        Problem(url, Status,
                "sitemap read in part: it lists more than " + std::to_string(MaxSitemapUrls) + " URLs");
    if (content.Index) {
        if (Level + 1 >= MaxLevels + 1) {
            if (Problem)
                Problem(url, Status,
                        "sitemap index not followed: indexes are followed " + std::to_string(MaxLevels) +
                            " levels deep");
            return;
        }
        for (const std::string &sitemap : content.Urls)
            fetch(QString::fromStdString(sitemap), Kind::Sitemap, Level + 1, false);
        return;
    }
    QPointer<TSitemapReader> alive(this);
    for (const std::string &page : content.Urls) {
        if (!alive || m_stopped)
            return;
        if (PageFound)
            PageFound(page, url);
    }
}
