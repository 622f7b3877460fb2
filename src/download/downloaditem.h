#pragma once

#include "net/fetchprofile.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class TFetchJob;
class TFetchService;
class TPartFileSink;
struct FetchResult;

// One file to fetch: the URL as requested, the local path it goes to, the credentials of
// the run (they go to their own origin only) and the output folder Target lies below
// (the folders from there down to the file are checked, see OpenTargetFolder).
struct DownloadTask {
    QString Url;
    QString Target;
    FetchCredentials Credentials;
    QString OutputFolder;
};

// What every download of a run shares: the agent, proxy and time-out of the user's
// profile (a download's credentials go with its task: a list run has none).
struct DownloadSettings {
    FetchProfile Profile;
    // Fetch a file that is already there even when the server says it is unchanged.
    bool DownloadAgain = false;
};

// The local work that puts a whole download under its name: write out and close the
// part, check its length against what the server announced (Expected, -1 when it did
// not), rename it, drop its resume info, give it the server's date.
struct FinishJob {
    std::shared_ptr<TPartFileSink> Sink;
    QString Target;
    bool BodyBegan = false;
    bool Partial = false; // a 206: an empty body leaves the part as it is
    qint64 Expected = -1;
    bool RemoveInfo = false;
    QDateTime LastModified;
};
struct FinishOutcome {
    QString Error; // empty when the file is in place
    qint64 Size = 0;
};
FinishOutcome FinishDownload(const FinishJob &Job);

// Downloads one file so that its target never holds anything but the whole file:
// - the body goes to TARGET.part and becomes TARGET only when a 2xx body arrived whole;
//   an error status saves nothing, a broken-off body keeps its part;
// - a part left by an earlier try is resumed with Range and If-Range: a 206 of the
//   part's version that starts where the part ends appends, 200 starts over, and a 416
//   or a 206 that does not fit the part (JudgePartialAnswer) starts over once with the
//   whole file asked for;
// - every file is opened and renamed in the target's folder, never through a symbolic
//   link, and a folder on the way that is another user's link fails the item at once;
// - an existing TARGET is asked for with If-Modified-Since (304: up to date), unless
//   the settings say to download again; a finished file takes the server's date.
class TDownloadItem : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Done, UpToDate, Failed, Stopped };

    TDownloadItem(TFetchService &Service, DownloadTask Task, const DownloadSettings &Settings,
                  QObject *Parent = nullptr);
    ~TDownloadItem() override;

    void start();
    // Ends the transfer; what arrived stays in the part for a later resume.
    void stop();

    const DownloadTask &task() const { return m_task; }
    // Bytes of the file there are now (a resumed part included) and its full length
    // (-1 while unknown).
    qint64 have() const;
    qint64 total() const { return m_total; }
    // Bytes received over the network by this item.
    qint64 transferred() const { return m_received; }
    // Whether its request is still on the network (it may still be writing its file after).
    bool transferring() const { return m_transferring; }

signals:
    void progress();
    // The request is off the network; what is left is local work on the file, done before
    // finished(). Lets the next download go out while this one is being put in place.
    void transferEnded();
    // Reason: the cause of a failure ("404 Not Found", "can't connect: ..."), or what
    // happened ("up to date"; for a stopped item "1234 bytes kept for resume").
    void finished(TDownloadItem::Outcome Result, const QString &Reason);

private:
    void request(bool Resume);
    void onFinished(const FetchResult &Result);
    void end(Outcome Result, const QString &Reason);
    void finish(const FetchResult &Result, bool BodyBegan);

    TFetchService &m_service;
    const DownloadTask m_task;
    const DownloadSettings m_settings;
    std::shared_ptr<TPartFileSink> m_sink;
    QPointer<TFetchJob> m_job;
    qint64 m_offset = 0;
    qint64 m_received = 0;
    qint64 m_total = -1;
    bool m_conditional = false;
    bool m_restarted = false;
    QString m_restartCause; // why the part was started over
    bool m_hadPart = false; // a part (and maybe its info) was there before
    bool m_over = false;
    bool m_transferring = false;
};
