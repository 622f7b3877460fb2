#pragma once

#include "net/fetchrequest.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class TFetchService;
class TFetchJob;

// Reads the sitemaps of one site beside a scan: the "Sitemap:" lines of its robots.txt and
// its /sitemap.xml (plain or gzip), following sitemap indexes one level down. Every page
// URL listed is handed to PageFound. Runs on the thread that owns it, through the event
// loop; nothing here blocks.
//
// Bounds, so that a hostile site cannot make the scan run away: each file at most
// MaxSitemapBytes as fetched and again once unpacked, at most MaxSitemapUrls URLs per
// file, at most MaxFiles files per scan, each file read once (an index that lists itself,
// or two that list each other, end there), indexes followed MaxLevels deep.
class TSitemapReader : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxFiles = 100;
    static constexpr int MaxLevels = 2;

    explicit TSitemapReader(QObject *Parent = nullptr);
    ~TSitemapReader() override;

    // Called for each listed page, with the sitemap that lists it.
    std::function<void(const std::string &Url, const std::string &Sitemap)> PageFound;
    // A sitemap that could not be read whole; Status is the HTTP status when one came.
    std::function<void(const std::string &Url, int Status, const std::string &Reason)> Problem;

    // Starts reading for the site at Root ("scheme://host:port"); requests go out as
    // Request says (agent, proxy, time-out, credentials, cookies).
    void Start(const QString &Root, const FetchRequest &Request);
    void Stop();
    bool Busy() const { return m_running > 0; }

private:
    enum class Kind { Robots, Sitemap };
    void fetch(const QString &Url, Kind What, int Level, bool Optional);
    void finished(const QString &Url, Kind What, int Level, bool Optional, int Status, bool Failed,
                  const QString &Error, const std::string &Body);

    std::unique_ptr<TFetchService> m_service;
    FetchRequest m_template;
    QSet<QString> m_seen;
    QSet<TFetchJob *> m_jobs;
    int m_files = 0;
    int m_running = 0;
    bool m_stopped = true;
};
