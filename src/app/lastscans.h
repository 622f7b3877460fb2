#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>

class LinksModel;
class ScanControl;
class ScanStore;
class TSizeLookupThread;
class TfrmMain;

// Keeps the last scan of each site: the Links Found rows (URL, type, size, check mark,
// download state, the page each came from) are saved in the store of last scans when a
// scan ends, when its last size arrives and when the window closes, and before the list
// is emptied for another scan or site; selecting a site on the Sites tab shows its saved
// rows again with the time of the scan. The list is not replaced while it is being filled
// or worked on: during a scan, while sizes are still to come, or during a download run.
// Failures of the store are said in the Error Log and the status bar; the list is kept.
class LastScans : public QObject {
    Q_OBJECT
public:
    // StorePath: the store to use; empty for the user's own (ScanStorePath()).
    LastScans(TfrmMain &Window, ScanControl &Scans, const QString &StorePath = QString());
    ~LastScans() override;

    // Shows the saved scan of the site at Row of the sites list. False when the list
    // stays as it is: it shows that site already, it is busy, the site has no saved scan,
    // the store cannot be read, or the rows on view could not be saved first.
    bool showSaved(int Row);
    // Saves the rows for the site they belong to when they changed since they were shown
    // or saved; false when saving failed.
    bool saveShown();
    // The site (its URL as stored) whose rows the list holds; empty when none.
    const QString &shownSite() const { return m_site; }

private:
    // The store, opened on first use; nullptr when it cannot be opened (said when Report).
    ScanStore *store(bool Report);
    bool save();
    void scanEnded();
    bool busy();
    void report(const QString &Line);
    void watchModel();

    TfrmMain &m_window;
    LinksModel &m_model;
    TSizeLookupThread *m_sizes = nullptr;
    QString m_path;
    std::unique_ptr<ScanStore> m_store;
    QString m_site;           // whose rows the list holds
    QDateTime m_scannedAt;    // when they were scanned; invalid while a scan fills the list
    bool m_dirty = false;     // changed since shown or saved
    bool m_replacing = false; // the list is being given a saved scan
};

// Creates the keeping of last scans on a window that has its scan control; a second call
// does nothing.
void AttachLastScans(TfrmMain &Window);
