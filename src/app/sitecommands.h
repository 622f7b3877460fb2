#pragma once

#include <QObject>
#include <QString>

struct SiteOptions;
class TfrmMain;
class TfrmSite;

// "New Site" and "Edit Site": run the site editor, write its result into the sites list
// and save the sites file at once.
class SiteCommands : public QObject {
    Q_OBJECT
public:
    explicit SiteCommands(TfrmMain &window);

public slots:
    void actNewSiteExecute();
    void actEditSiteExecute();

private:
    TfrmSite &editor();
    // Writes the sites file; a failure is shown, the list keeps its change.
    void saveSites();
    // Stores the site's options beside the sites file; a failure is shown.
    void saveOptions(const QString &Url, const SiteOptions &Options, const QString &Previous);

    TfrmMain &m_window;
};
