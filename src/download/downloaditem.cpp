#include "download/downloaditem.h"

#include "download/partfile.h"
#include "net/fetchresult.h"
#include "net/fetchservice.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

qint64 fileSize(const QString &Path) {
    const QFileInfo info(Path);
    return info.isFile() ? info.size() : -1;
}

void removePart(const QString &Target) {
    QFile::remove(PartPath(Target));
    QFile::remove(PartInfoPath(Target));
}

} // namespace

TDownloadItem::TDownloadItem(TFetchService &Service, DownloadTask Task, const DownloadSettings &Settings,
                             QObject *Parent)
    : QObject(Parent), m_service(Service), m_task(std::move(Task)), m_settings(Settings) {
}

TDownloadItem::~TDownloadItem() {
    if (m_job)
        m_job->cancel();
    // Ended from outside (the window closes): what arrived stays resumable.
    if (m_sink && m_sink->begun()) {
        QString ignored;
        m_sink->close(ignored);
        m_sink->saveInfo();
    }
}

qint64 TDownloadItem::have() const {
    return m_offset + m_received;
}

// The target's folder is made when the part is first written (OpenPart).
void TDownloadItem::start() {
    request(true);
}

void TDownloadItem::request(bool Resume) {
    FetchRequest request;
    request.Url = m_task.Url;
    request.Agent = m_settings.Agent;
    request.Headers = {"Accept: */*"};
    request.Credentials = m_task.Credentials;
    request.Cookies = m_task.Credentials.Cookies;
    request.Proxy = m_settings.Proxy;
    request.TimeOut = m_settings.TimeOut;

    m_offset = 0;
    m_received = 0;
    m_total = -1;
    m_conditional = false;
    const qint64 partSize = Resume ? fileSize(PartPath(m_task.Target)) : -1;
    m_hadPart = m_hadPart || partSize >= 0;
    if (partSize > 0) {
        QFile infoFile(PartInfoPath(m_task.Target));
        const PartInfo info =
            infoFile.open(QIODevice::ReadOnly) ? ParsePartInfo(infoFile.read(4096)) : PartInfo();
        // Without a validator the part may belong to another version of the file.
        if (!info.Validator.isEmpty()) {
            m_offset = partSize;
            m_total = info.FullLength;
            request.RangeFrom = partSize;
            request.IfRange = info.Validator;
        }
    } else if (partSize < 0 && !m_settings.DownloadAgain) {
        const QFileInfo existing(m_task.Target);
        if (existing.isFile()) {
            request.IfModifiedSince = existing.lastModified();
            m_conditional = true;
        }
    }
    m_sink = std::make_shared<TPartFileSink>(m_task.Target, m_offset);
    request.Sink = m_sink;

    m_transferring = true;
    m_job = m_service.start(request);
    connect(m_job, &TFetchJob::progress, this, [this](qint64 Received, qint64 Expected) {
        if (m_sink->begun() && m_sink->startOffset() == 0)
            m_offset = 0; // the server sent the whole file after all
        m_received = Received;
        if (Expected >= 0)
            m_total = m_offset + Expected;
        emit progress();
    });
    connect(m_job, &TFetchJob::finished, this, &TDownloadItem::onFinished);
}

void TDownloadItem::stop() {
    if (m_job)
        m_job->cancel();
    else if (!m_over)
        end(Outcome::Stopped, QStringLiteral("stopped"));
}

void TDownloadItem::onFinished(const FetchResult &Result) {
    m_job.clear();
    const bool began = m_sink->begun();
    if (began)
        m_offset = m_sink->startOffset();
    m_received = Result.Received;
    const bool restart = Result.Status == 416 && m_offset > 0 && !m_restarted &&
                         Result.Result != FetchResult::Outcome::Cancelled;
    if (!restart) {
        m_transferring = false;
        emit transferEnded();
    }
    if (Result.done() && Result.Status < 300 && !(m_conditional && Result.Status == 304)) {
        finish(Result, began);
        return;
    }

    QString ignored;
    m_sink->close(ignored);
    // A body that began and did not end stays as a part, with what a resume needs.
    if (began)
        m_sink->saveInfo();

    if (Result.Result == FetchResult::Outcome::Cancelled) {
        const qint64 kept = std::max<qint64>(0, fileSize(PartPath(m_task.Target)));
        end(Outcome::Stopped, kept > 0 ? QStringLiteral("stopped, %1 bytes kept for resume").arg(kept)
                                       : QStringLiteral("stopped"));
        return;
    }
    if (m_conditional && Result.done() && Result.Status == 304) {
        m_offset = m_total = std::max<qint64>(0, fileSize(m_task.Target));
        end(Outcome::UpToDate, QStringLiteral("up to date"));
        return;
    }
    if (restart) {
        // The part does not fit the file the server has now: start over, once.
        m_restarted = true;
        removePart(m_task.Target);
        request(false);
        return;
    }
    // A server that sent an error status and then broke off is reported by its status.
    if (Result.Status >= 400 || (Result.done() && Result.Status >= 300))
        end(Outcome::Failed, Result.statusText());
    else
        end(Outcome::Failed, Result.Error);
}

// A whole body arrived: it is written out, checked and put under its name.
void TDownloadItem::finish(const FetchResult &Result, bool BodyBegan) {
    FinishJob job;
    job.Sink = m_sink;
    job.Target = m_task.Target;
    job.BodyBegan = BodyBegan;
    job.RemoveInfo = m_hadPart;
    job.LastModified = Result.LastModified;
    if (Result.Status == 206) {
        qint64 first = 0;
        ParseContentRange(Result.header("Content-Range"), first, job.Expected);
    } else {
        job.Expected = Result.ContentLength;
    }
    const FinishOutcome outcome = FinishDownload(job);
    if (!outcome.Error.isEmpty()) {
        end(Outcome::Failed, outcome.Error);
        return;
    }
    m_offset = outcome.Size - Result.Received;
    m_total = outcome.Size;
    end(Outcome::Done, QString());
}

FinishOutcome FinishDownload(const FinishJob &Job) {
    FinishOutcome outcome;
    outcome.Size = Job.BodyBegan ? Job.Sink->size() : 0;
    const bool whole = Job.Expected < 0 || outcome.Size == Job.Expected;
    // A whole file takes the server's date through its open part.
    QString closeError;
    if (!Job.Sink->close(closeError, whole ? Job.LastModified : QDateTime())) {
        outcome.Error = closeError;
        return outcome;
    }
    const QString part = PartPath(Job.Target);
    if (!Job.BodyBegan) {
        // An empty body never began the part; an older part must not stand in for it.
        const int fd = OpenPart(Job.Target, O_TRUNC, outcome.Error);
        if (fd < 0)
            return outcome;
        ::close(fd);
    }
    if (!whole) {
        outcome.Error = QStringLiteral("incomplete file: %1 of %2 bytes").arg(outcome.Size).arg(Job.Expected);
        return outcome;
    }
    const QByteArray from = QFile::encodeName(part);
    const QByteArray to = QFile::encodeName(Job.Target);
    if (std::rename(from.constData(), to.constData()) != 0) {
        outcome.Error = QStringLiteral("can't rename ") + part + QStringLiteral(" to its name: ") +
                        QString::fromLocal8Bit(std::strerror(errno));
        return outcome;
    }
    if (Job.RemoveInfo)
        QFile::remove(PartInfoPath(Job.Target));
    if (!Job.BodyBegan && Job.LastModified.isValid())
        TPartFileSink::setFileTime(Job.Target, Job.LastModified);
    return outcome;
}

void TDownloadItem::end(Outcome Result, const QString &Reason) {
    m_over = true;
    m_transferring = false;
    m_sink.reset();
    emit finished(Result, Reason);
}
