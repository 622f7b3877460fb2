#include "download/downloaditem.h"

#include "download/partfile.h"
#include "net/fetchresult.h"
#include "net/fetchservice.h"

#include <QFile>

#include <algorithm>

#include <sys/stat.h>

namespace {

// The length of a file there is now; -1 when there is none (a link is none).
qint64 fileSize(const QString &Path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(Path).constData(), &status) == 0 && S_ISREG(status.st_mode)
               ? status.st_size
               : -1;
}

void removePart(const QString &Target) {
    QFile::remove(PartPath(Target));
    QFile::remove(PartInfoPath(Target));
}

// What a stopped item leaves for a later run: its part as it is on disk now.
QString keptForResume(const QString &Target) {
    return QStringLiteral("%1 bytes kept for resume").arg(std::max<qint64>(0, fileSize(PartPath(Target))));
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

// The target's folder is made when the part is first written (TPartFileSink).
void TDownloadItem::start() {
    request(true);
}

void TDownloadItem::request(bool Resume) {
    FetchRequest request;
    request.Url = m_task.Url;
    request.Agent = m_settings.Profile.Agent;
    request.Headers = {"Accept: */*"};
    request.Credentials = m_task.Credentials;
    request.Cookies = m_task.Credentials.Cookies;
    request.Proxy = m_settings.Profile.Proxy;
    request.TimeOut = m_settings.Profile.TimeOut;

    m_offset = 0;
    m_received = 0;
    m_total = -1;
    m_conditional = false;
    const PartState state = ReadPartState(m_task.OutputFolder, m_task.Target);
    if (!state.Error.isEmpty()) {
        // Nothing goes out for a file that could not be written; the run hears of it
        // on the next turn, as of any other end.
        m_transferring = false;
        QMetaObject::invokeMethod(
            this,
            [this, error = state.Error] {
                if (!m_over)
                    end(Outcome::Failed, error);
            },
            Qt::QueuedConnection);
        return;
    }
    m_hadPart = m_hadPart || state.PartSize >= 0;
    PartInfo asked;
    // Without a validator the part may belong to another version of the file.
    if (Resume && state.PartSize > 0 && !state.Info.Validator.isEmpty()) {
        asked = state.Info;
        m_offset = state.PartSize;
        m_total = asked.FullLength;
        request.RangeFrom = state.PartSize;
        request.IfRange = asked.Validator;
    } else if (state.PartSize < 0 && !m_settings.DownloadAgain && state.TargetTime.isValid()) {
        request.IfModifiedSince = state.TargetTime;
        m_conditional = true;
    }
    m_sink = std::make_shared<TPartFileSink>(m_task.OutputFolder, m_task.Target, m_offset, asked);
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
        end(Outcome::Stopped, keptForResume(m_task.Target));
}

void TDownloadItem::onFinished(const FetchResult &Result) {
    m_job.clear();
    const bool began = m_sink->begun();
    if (began)
        m_offset = m_sink->startOffset();
    m_received = Result.Received;
    const QString refusal = m_sink->refusal();
    const bool cancelled = Result.Result == FetchResult::Outcome::Cancelled;
    // A part that does not fit the file the server has now is started over, once.
    const bool restart =
        !cancelled && !m_restarted && m_offset > 0 && (Result.Status == 416 || !refusal.isEmpty());
    if (!restart) {
        m_transferring = false;
        emit transferEnded();
    }
    if (refusal.isEmpty() && Result.done() && Result.Status < 300 &&
        !(m_conditional && Result.Status == 304)) {
        finish(Result, began);
        return;
    }

    QString ignored;
    m_sink->close(ignored);
    // A body that began and did not end stays as a part, with what a resume needs.
    if (began)
        m_sink->saveInfo();

    if (cancelled) {
        end(Outcome::Stopped, keptForResume(m_task.Target));
        return;
    }
    if (m_conditional && Result.done() && Result.Status == 304) {
        m_offset = m_total = std::max<qint64>(0, fileSize(m_task.Target));
        end(Outcome::UpToDate, QStringLiteral("up to date"));
        return;
    }
    if (restart) {
        m_restarted = true;
        m_restartCause = refusal.isEmpty() ? Result.statusText() : refusal;
        // A part longer than the file goes; one of another version is replaced when the
        // whole file's body begins, so that a failed request loses nothing.
        if (Result.Status == 416)
            removePart(m_task.Target);
        request(false);
        return;
    }
    if (!refusal.isEmpty()) {
        end(Outcome::Failed, m_restartCause.isEmpty()
                                 ? refusal
                                 : m_restartCause + QStringLiteral("; starting over, ") + refusal);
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
    job.Partial = Result.Status == 206;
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
    TPartFileSink &sink = *Job.Sink;
    // An empty body never began the part. An empty 206 leaves the part as it is; any
    // other empty answer is the whole file, and an older part must not stand in for it.
    if (!Job.BodyBegan && !Job.Partial)
        sink.beginEmpty();
    outcome.Size = sink.size();
    const bool emptyPartial = !Job.BodyBegan && Job.Partial;
    // An empty 206 of a file of unknown length ("bytes 10-20/*") is never taken as the
    // end of it.
    const bool whole = Job.Expected < 0 ? !emptyPartial : outcome.Size == Job.Expected;
    // A whole file takes the server's date through its open part.
    QString closeError;
    if (!sink.close(closeError, whole ? Job.LastModified : QDateTime())) {
        outcome.Error = closeError;
        return outcome;
    }
    if (!whole) {
        const QString total = Job.Expected < 0 ? QStringLiteral("?") : QString::number(Job.Expected);
        outcome.Error =
            emptyPartial
                ? QStringLiteral(
                      "the server sent none of the rest of the file (%1 of %2 bytes kept for resume)")
                      .arg(outcome.Size)
                      .arg(total)
                : QStringLiteral("incomplete file: %1 of %2 bytes").arg(outcome.Size).arg(total);
        return outcome;
    }
    sink.rename(outcome.Error, Job.RemoveInfo);
    return outcome;
}

void TDownloadItem::end(Outcome Result, const QString &Reason) {
    m_over = true;
    m_transferring = false;
    m_sink.reset();
    emit finished(Result, Reason);
}
