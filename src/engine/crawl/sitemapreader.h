#pragma once

#include "net/fetchrequest.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <string>

class TFetchService;
class TFetchJob;

// Reads the sitemaps of one site beside a scan: the "Sitemap:" lines of its robots.txt and
// its /sitemap.xml (plain or gzip), following sitemap indexes. Every page URL listed is
// handed to PageFound. Runs on the thread that owns it, through the event loop; nothing
// here blocks.
//
// Files are fetched MaxRunning at a time, the others wait in the order they were listed,
// and each sitemap is parsed as it arrives: what it holds in memory is its unfinished
// <loc> and the URLs read but not yet handed over, never its body (a robots.txt is read
// when whole). Pages are handed over file by file in that same order, whichever server
// answers first: the URLs a file read while an earlier one still runs wait for it, and
// it keeps its place among the MaxRunning until then.
//
// Bounds, so that a hostile site cannot make the scan run away: each file at most
// MaxSitemapBytes as fetched and again once unpacked, at most MaxSitemapUrls URLs per
// file, at most MaxFiles files per scan, each file read once (an index that lists itself,
// or two that list each other, end there), indexes followed MaxLevels deep, and no file
// outside the scan's scope (InScope).
class TSitemapReader : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxFiles = 100;
    static constexpr int MaxLevels = 2;
    static constexpr int MaxRunning = 2;

    explicit TSitemapReader(QObject *Parent = nullptr);
    ~TSitemapReader() override;

    // Called for each listed page, with the sitemap that lists it.
    std::function<void(const std::string &Url, const std::string &Sitemap)> PageFound;
    // A sitemap that could not be read whole, or was not read; Status is the HTTP status
    // when one came.
    std::function<void(const std::string &Url, int Status, const std::string &Reason)> Problem;
    // Whether a sitemap at Url lies within the scan's scope; one that does not is not
    // fetched. Unset: every sitemap does.
    std::function<bool(const std::string &Url)> InScope;
    // Whether the scan has been asked to stop: the reader then stops at its next turn,
    // rather than read on until the scan has ended.
    std::function<bool()> ScanStopping;

    // Starts reading for the site at Root ("scheme://host:port"); requests go out as
    // Request says (agent, proxy, time-out, credentials, cookies).
    void Start(const QString &Root, const FetchRequest &Request);
    void Stop();
    bool Busy() const { return !m_running.empty() || !m_waiting.empty(); }

private:
    enum class Kind { Robots, Sitemap };
    struct File {
        QString Url;
        Kind What = Kind::Sitemap;
        int Level = 0;
        bool Optional = false; // there by convention: its absence is no problem
    };
    class Sink;
    struct Running;

    void queue(const QString &Url, Kind What, int Level, bool Optional);
    void startWaiting();
    void jobFinished(TFetchJob *Job, bool Failed, int Status, const QString &Error);
    void deliver();
    bool handOver(Running &File);
    void ended(Running &File);

    TFetchService &m_service; // the program's one service
    FetchRequest m_template;
    QSet<QString> m_seen;
    std::deque<File> m_waiting;
    std::deque<std::unique_ptr<Running>> m_running; // in the order they were listed
    int m_files = 0;
    int m_outside = 0;    // sitemaps out of scope, reported up to MaxFiles of them
    unsigned m_round = 0; // changes with every Start and Stop
    bool m_stopped = true;
    bool m_delivering = false;
};
