#pragma once

#include <QObject>
#include <QPointer>

class QPlainTextEdit;
class QWidget;
class TDownloadRun;
class TfrmMain;

// The Download and Stop Download commands of the main window. The window's page decides
// what Download fetches: the checked rows of the Links Found list into the selected
// site's output folder (with the site's credentials, sent to the site's own origin
// only), or the lines of the Download List into a folder the user picks (without
// credentials). One run at a time: Download during a run is refused with a message.
class DownloadControl : public QObject {
    Q_OBJECT
public:
    explicit DownloadControl(TfrmMain &Window);

    void actDownloadExecute();
    void actStopDownloadExecute();

    TDownloadRun &run() { return *m_run; }

private:
    void downloadLinks();
    void downloadList();
    void setBusyCursor(bool Busy);
    void replaceListLine(int Index, const QString &Line);

    TfrmMain &m_window;
    TDownloadRun *m_run;
    QPointer<QWidget> m_busyWidget; // shows the wait cursor while a run is going
};

// Attaches the download commands and the list tools to the window.
void AttachDownloadAndListTools(TfrmMain &Window);
