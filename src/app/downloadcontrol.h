#pragma once

#include <QObject>
#include <QString>

class QModelIndex;
class TDownloadRun;
class TfrmMain;

// The Download and Stop Download commands of the main window. The window's page decides
// what Download fetches: the checked rows of the Links Found list into the output
// folder of the site whose scan filled the list (with the site's credentials, sent to
// the site's own origin only), or the lines of the Download List into the list's own
// folder, which the user types or picks (without credentials). Download during a run adds the new items to
// its queue. Links Found rows show the states of their own downloads, never those of Download List items; the
// status bar shows the run's progress; each run adds its record to the Error Log below what is there.
class DownloadControl : public QObject {
    Q_OBJECT
public:
    explicit DownloadControl(TfrmMain &Window);

    void actDownloadExecute();
    void actStopDownloadExecute();

    TDownloadRun &run() { return *m_run; }

private:
    void applyOptions();
    void downloadLinks();
    void downloadList();
    // The folder exists, or was made (the program's own default folder at once, another
    // when the user says so); false otherwise.
    bool ensureFolder(const QString &Folder);
    void replaceListLine(int Index, const QString &Line);
    void openRowFolder(const QModelIndex &Index);

    TfrmMain &m_window;
    TDownloadRun *m_run;
    QString m_linksFolder; // where the Links Found rows of the last run went
};

// Attaches the download commands, the list tools and the keeping of last scans to the
// window.
void AttachDownloadAndListTools(TfrmMain &Window);
