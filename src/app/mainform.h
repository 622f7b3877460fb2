#pragma once

#include "app/mainactions.h"
#include "sites/useroptions.h"
#include "sites/sitestore.h"

#include <QMainWindow>
#include <QString>

#include <vector>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QSpinBox;
class QTabWidget;
class QTreeView;
class QTimer;
class HelpRouter;
class ScanStatus;
class SitesModel;
class TFetchService;
class THttpScan;
class TfrmSelectSearch;
class TfrmSite;

// The main window: owns the crawl engine, the fetch service, the sites list, the
// Links Found list, the two text panes, the option controls, the actions and the status
// bar. The scan, links, download and list tool code attaches its own behaviour to the
// actions (actions()) and controls; every control and action carries its object name.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    // sitesFile: where the sites are read at start-up and written at close; empty means
    // the normal place (SitesFilePath()).
    explicit TfrmMain(QWidget *parent = nullptr, const QString &sitesFile = QString());
    ~TfrmMain() override;

    THttpScan &Scan1() { return *m_scan; }
    // The program's one HTTP stack (the crawl's, the size look-ups' and the downloads').
    TFetchService &FetchService();

    // The figures of the current scan.
    ScanStatus &scanStatus() const { return *m_scanStatus; }
    // The URL of the site whose scan filled the Links Found list (empty before any).
    QString LinksSiteUrl;

    // Status bar panels: 0 scanning, 1 downloading; each as wide as its text, hidden
    // while it has none.
    void statusText(int panel, const QString &text);
    QString statusText(int panel) const;
    QLabel *statusPanel(int panel) const { return m_statusPanels[panel]; }
    // A short note after the panels ("\"abc\" not found"), cleared after a few seconds.
    void showStatusMessage(const QString &text);
    QString statusMessage() const;

    // The sites list, which the Sites tab shows, and its rows (list order) and back.
    SitesModel *sitesModel() const { return m_sites; }
    std::vector<SiteRow> sitesRows() const;
    void setSitesRows(const std::vector<SiteRow> &rows);
    // The site the user picked on the Sites tab: the current row when it is selected,
    // else the first selected row; -1 when no site is selected.
    int selectedSiteRow() const;
    // Makes Row the current and only selected site, scrolled into view.
    void selectSite(int row);
    QString sitesFilePath() const { return m_sitesFile; }

    // The dialogs created at start-up and reused for the whole run.
    TfrmSite *siteEditor() const { return m_siteEditor; }

    // The options as the Options tab shows them now, and shown there.
    UserOptions userOptions() const;
    void showUserOptions(const UserOptions &options);

    // A page of the manual as a file path; the contents page by default.
    static QString helpFile(const QString &page = QString());
    // Opens the manual at a page, in the web browser or the built-in help window.
    void openHelp(const QString &page);
    HelpRouter *helpRouter() const { return m_help; }

    // The size of a first start on a screen with this free area: about two thirds of
    // it, never smaller than the designed 695 x 498 unless the screen is.
    static QSize firstRunSize(const QSize &available);

    // Controls other code uses often.
    QTreeView *lstSites() const { return m_lstSites; }
    QTreeView *lstLinks() const { return m_lstLinks; }
    QTabWidget *pages() const { return m_pages; }
    QPlainTextEdit *memoErrorlog() const { return m_memoErrorlog; }
    QPlainTextEdit *memoDownloadList() const { return m_memoDownloadList; }
    // The folder the Download List saves into; empty until the user gives one.
    QLineEdit *txtListFolder() const { return m_txtListFolder; }
    // The progress of a download run, beside the download panel of the status bar.
    QProgressBar *barDownload() const { return m_barDownload; }
    // How far the scan is: pages done of pages known, then sizes come of sizes asked.
    QProgressBar *barScan() const { return m_barScan; }
    const MainActions &actions() const { return m_actions; }

    // Tab indexes, in their order on the window.
    enum Tab { TabSites, TabLinksFound, TabDownloadList, TabOptions, TabErrorLog };

    // Closes the window without asking about a download in progress, as when the session
    // ends or the process is told to stop.
    void closeWithoutAsking();

signals:
    // The window is closing: whatever runs in the background for it ends now.
    void closing();

public slots:
    // Enabling rule of a tab change; runs on every change of the current tab.
    void Page1Change();
    // Asks, then removes the focused site row.
    void DeleteSite();

protected:
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Building the window (mainform_layout.cpp).
    void createActions();
    void createMenusAndToolbar();
    void createPages();
    QWidget *createSitesPage();
    QWidget *createLinksPage();
    QWidget *createDownloadListPage();
    QWidget *createOptionsPage();
    QWidget *createErrorLogPage();
    void createStatusBar();

    void configureEngine();
    void FormCreate();
    void FormClose();
    void saveOptionsOnce();
    // Asks before a download in progress is left; true when the window may close.
    bool mayClose();

    void lstSitesItemSelectedChange();
    void mnuSitesPopup();
    void actAboutExecute();
    void actHelpContentsExecute();
    void browseOutputFolder();
    void browseListFolder();
    void keepErrorLogAtLeft();

    QString m_sitesFile;
    MainActions m_actions;
    ScanStatus *m_scanStatus = nullptr;
    THttpScan *m_scan = nullptr;
    TFetchService *m_fetchService = nullptr;
    TfrmSite *m_siteEditor = nullptr;
    TfrmSelectSearch *m_selectSearch = nullptr;

    QTabWidget *m_pages = nullptr;
    SitesModel *m_sites = nullptr;
    QTreeView *m_lstSites = nullptr;
    QTreeView *m_lstLinks = nullptr;
    QPlainTextEdit *m_memoDownloadList = nullptr;
    QLineEdit *m_txtListFolder = nullptr;
    QPlainTextEdit *m_memoErrorlog = nullptr;
    QMenu *m_mnuSites = nullptr;
    QMenu *m_mnuLinks = nullptr;
    QLabel *m_statusPanels[2] = {nullptr, nullptr};
    QProgressBar *m_barDownload = nullptr;
    QProgressBar *m_barScan = nullptr;
    QLabel *m_statusMessage = nullptr;
    QTimer *m_statusTimer = nullptr;
    HelpRouter *m_help = nullptr;

    QButtonGroup *m_grpProxy = nullptr;
    QLineEdit *m_txtProxyIP = nullptr;
    QLineEdit *m_txtProxyPort = nullptr;
    QLineEdit *m_txtUserName = nullptr;
    QLineEdit *m_txtPassword = nullptr;
    QCheckBox *m_chkGetSize = nullptr;
    QSpinBox *m_spinTimeout = nullptr;
    QSpinBox *m_spinQueueLimit = nullptr;
    QSpinBox *m_spinParallel = nullptr;
    QCheckBox *m_chkDownloadAgain = nullptr;
    QComboBox *m_cmbAgent = nullptr;
    QLineEdit *m_txtAgent = nullptr;
    QLineEdit *m_txtOutputFolder = nullptr;

    bool m_optionsSaved = false;
    bool m_askBeforeClosing = true;

};
