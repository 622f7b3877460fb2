#include "download/downloadrun.h"

#include "download/timestamp.h"
#include "net/httpcli.h"

#include <QCoreApplication>

#include <filesystem>
#include <system_error>

TDownloadRun::TDownloadRun(THttpCli &Client, QObject *Parent) : QObject(Parent), m_client(Client) {
    connect(&m_client, &THttpCli::OnDocData, this, [this] { onDocData(); });
    connect(&m_client, &THttpCli::OnDocEnd, this, [this] { onDocEnd(); });
}

QString TDownloadRun::TrimListText(const QString &Text) {
    return Text.trimmed();
}

TDownloadRun::Result TDownloadRun::RunLinks(const LinkRows &Rows, const QString &OutputFolder,
                                            const DownloadCredentials &Credentials) {
    if (m_running)
        return Result::AlreadyRunning;
    emit LogCleared();
    emit LogLine(QStringLiteral("Download started ") + CurrentTimeStamp());
    m_errorCount = 0;
    const QString folder = WithTrailingSeparator(OutputFolder);

    const int rowCount = Rows.Count();
    int checked = 0;
    for (int i = 0; i < rowCount; ++i)
        checked += Rows.IsChecked(i) ? 1 : 0;
    if (checked == 0)
        return Result::NothingChecked;

    begin(checked);
    for (int i = 0; i < rowCount; ++i) {
        QCoreApplication::processEvents();
        if (m_stopped || i >= Rows.Count())
            break;
        if (!Rows.IsChecked(i))
            continue;
        const QString url = Rows.Url(i);
        downloadOne(url, TargetPath(folder, url, TargetMode::LinksFound), Credentials);
    }
    Close();
    return Result::Finished;
}

TDownloadRun::Result TDownloadRun::RunList(const QStringList &Lines, const QString &OutputFolder,
                                           TargetMode Mode, const DownloadCredentials &Credentials) {
    if (m_running)
        return Result::AlreadyRunning;
    const QString folder = WithTrailingSeparator(OutputFolder);
    begin(static_cast<int>(Lines.size()));
    emit LogCleared();
    emit LogLine(QStringLiteral("Download started ") + CurrentTimeStamp());
    m_errorCount = 0;

    for (int i = 0; i < Lines.size(); ++i) {
        QCoreApplication::processEvents();
        if (m_stopped)
            break;
        QString line = Lines[i].trimmed();
        if (line.size() < 4)
            continue;
        // A bare host name names its root page. The "/" goes after the trimmed text, so
        // that blanks at the end of a line cannot end up inside the URL.
        if (!line.contains(QLatin1Char('/')))
            line += QLatin1Char('/');
        if (line != Lines[i])
            emit LineChanged(i, line);
        downloadOne(line, TargetPath(folder, line, Mode), Credentials);
    }
    Close();
    return Result::Finished;
}

void TDownloadRun::begin(int TotalItems) {
    emit Progress(QString());
    m_running = true;
    emit RunningChanged(true);
    m_stopped = false;
    m_completedItems = 0;
    m_totalItems = TotalItems;
}

void TDownloadRun::Close() {
    if (m_errorCount == 0)
        emit LogLine(QStringLiteral("No errors"));
    emit Progress(QStringLiteral(" Completed download of selected links") +
                  (m_stopped ? QStringLiteral("; download stopped") : QString()));
    m_running = false;
    emit RunningChanged(false);
}

void TDownloadRun::Stop() {
    const bool inRequest = m_client.Busy() && m_file.isOpen();
    m_client.Abort();
    if (inRequest) {
        m_file.close();
        QFile::remove(m_currentTarget);
    }
    m_stopped = true;
}

void TDownloadRun::fail(const QString &Line) {
    emit LogLine(Line);
    ++m_errorCount;
}

void TDownloadRun::downloadOne(const QString &Url, const QString &Target,
                               const DownloadCredentials &Credentials) {
    const QString folder = Target.left(Target.lastIndexOf(QLatin1Char('/')));
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()),
                                        error);
    if (error) {
        fail(QStringLiteral("Cannot create folder ") + folder + QStringLiteral(": ") +
             QString::fromLocal8Bit(error.message()));
        return;
    }

    m_currentTarget = Target;
    m_file.setFileName(Target);
    // Unbuffered: each piece goes to the file as it arrives, and a full disk shows at once.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        fail(QStringLiteral("Cannot create file ") + Target + QStringLiteral(": ") + m_file.errorString());
        return;
    }

    const bool withCredentials = !Credentials.Origin.isEmpty();
    m_client.setURL(Url);
    m_client.setUsername(withCredentials ? Credentials.UserName : QString());
    m_client.setPassword(withCredentials ? Credentials.Password : QString());
    m_client.setCredentialOrigin(Credentials.Origin);
    m_client.setRcvdStream(&m_file);
    try {
        m_client.Get();
    } catch (const EHttpException &e) {
        fail(QStringLiteral("Error downloading ") + Url + QStringLiteral(" - ") + e.Reason());
    } catch (const std::exception &e) {
        fail(QString::fromLocal8Bit(e.what()));
    }
    m_client.setRcvdStream(nullptr);
    m_file.close();
}

void TDownloadRun::onDocData() {
    if (!m_running)
        return;
    const qint64 length = m_client.ContentLength();
    const QString total = length > 0 ? QString::number(length) : QStringLiteral("unknown total");
    emit Progress(QStringLiteral(" Downloading ") + m_client.DocName() + QStringLiteral(" (") +
                  QString::number(m_client.RcvdCount()) + QStringLiteral(" bytes of ") + total +
                  QStringLiteral(" received); ") + QString::number(m_completedItems) +
                  QStringLiteral(" of ") + QString::number(m_totalItems) +
                  QStringLiteral(" items completed"));
}

void TDownloadRun::onDocEnd() {
    if (!m_running)
        return;
    m_file.close();
    ++m_completedItems;
}
