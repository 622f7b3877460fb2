#pragma once

#include "download/targetpath.h"

#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class THttpCli;

// The rows of a Links Found run. They are read when the loop reaches them, so a row
// checked or cleared during the run counts from then on.
struct LinkRows {
    std::function<int()> Count;         // rows in the list now
    std::function<bool(int)> IsChecked; // the row's check mark now
    std::function<QString(int)> Url;    // the row's URL
};

// Credentials of a run and the URL whose scheme, host and port they belong to. They
// are sent to URLs on that origin only; without an origin no credentials are sent.
struct DownloadCredentials {
    QString UserName;
    QString Password;
    QString Origin;
};

// A download run: URLs fetched one at a time through the GET client into files below
// an output folder, with the Error Log lines and status texts a user sees. Used by the
// window and by linkharbor-cli alike; it shows nothing itself but tells through signals.
// Between items and while a request waits, the application's events keep running, so
// Stop() (or anything else) can come in at any time.
class TDownloadRun : public QObject {
    Q_OBJECT
public:
    enum class Result {
        Finished,       // the run went through its items (maybe stopped); closing steps done
        NothingChecked, // Links Found: no row checked; only "Download started" was logged
        AlreadyRunning, // another run is in progress; nothing was done
    };

    // Client is the GET client the run drives; it must outlive the run.
    explicit TDownloadRun(THttpCli &Client, QObject *Parent = nullptr);

    // Links Found mode: the checked rows, with credentials, by the Links Found path rules.
    Result RunLinks(const LinkRows &Rows, const QString &OutputFolder,
                    const DownloadCredentials &Credentials);
    // Download List mode: each line (short lines skipped, a line without "/" given one,
    // see LineChanged). The window passes TargetMode::DownloadList and no credentials;
    // the command line may choose the Links Found path rules and credentials.
    Result RunList(const QStringList &Lines, const QString &OutputFolder,
                   TargetMode Mode = TargetMode::DownloadList, const DownloadCredentials &Credentials = {});
    // The closing steps alone, for a command that started no run.
    void Close();
    // Stop Download: ends the request in progress (its partial file is deleted) and the run.
    void Stop();

    bool Running() const { return m_running; }
    bool Stopped() const { return m_stopped; }
    int ErrorCount() const { return m_errorCount; }
    int TotalItems() const { return m_totalItems; }
    int CompletedItems() const { return m_completedItems; }

    // The download list text with blanks and line breaks removed at both ends.
    static QString TrimListText(const QString &Text);

signals:
    void LogCleared();
    void LogLine(const QString &Line);
    // The text of the download status panel.
    void Progress(const QString &Text);
    // A download list line as the run rewrote it (trimmed, "/" appended).
    void LineChanged(int Index, const QString &Line);
    void RunningChanged(bool Running);

private:
    void begin(int TotalItems);
    void downloadOne(const QString &Url, const QString &Target, const DownloadCredentials &Credentials);
    void onDocData();
    void onDocEnd();
    void fail(const QString &Line);

    THttpCli &m_client;
    bool m_running = false;
    bool m_stopped = false;
    int m_errorCount = 0;
    int m_totalItems = 0;
    int m_completedItems = 0;
    QString m_currentTarget;
    QFile m_file;
};
