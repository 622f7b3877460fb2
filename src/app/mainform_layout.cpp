// Builds the controls, actions, menus, toolbar and status bar of the main window.
#include "app/mainform.h"
#include "app/toolbaricons.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

struct ActionSpec {
    const char *name;
    const char *caption;
    bool enabled;
};

// Every command of the window; captions carry their access keys.
const ActionSpec actionSpecs[] = {
    {"actExit", "E&xit", true},
    {"actAbout", "&About", true},
    {"actHelpContents", "&Contents", true},
    {"actNewSite", "&New Site", true},
    {"actEditSite", "&Edit Site", true},
    {"actDeleteSite", "&Delete Site", true},
    {"actScanSite", "&Scan Site", true},
    {"actStopScan", "S&top Scan", false},
    {"actDownload", "&Download", true},
    {"actStopDownload", "St&op \nDownload", false},
    {"actBrowseSite", "&Browse Site", true},
    {"actBrowseLink", "&Browse Link", true},
    {"actFindSites", "Fin&d", true},
    {"actPrintSites", "&Print", true},
    {"actSaveSites", "Sa&ve", true},
    {"actFindLinks", "Fin&d", true},
    {"actSelectAll", "Select &All", true},
    {"actDeselectAll", "&Deselect All", true},
    {"actSelectBySearch", "Select &By Search", true},
    {"actPrintLinks", "&Print", true},
    {"actSaveLinks", "Sa&ve", true},
    {"actFindDownloadList", "Fin&d", true},
    {"actOpenDownloadList", "&Open", true},
    {"actSaveDownloadList", "&Save", true},
};

// A push button that stands for an action: same caption with its access key, runs the
// action, and follows its enabled state.
QPushButton *actionButton(QAction *action, const QString &objectName, QWidget *parent) {
    auto *button = new QPushButton(action->text(), parent);
    button->setObjectName(objectName);
    button->setEnabled(action->isEnabled());
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    QObject::connect(action, &QAction::changed, button, [button, action] {
        button->setEnabled(action->isEnabled());
        button->setText(action->text());
    });
    return button;
}

// A pane for plain text: fixed-pitch, no wrapping, undo kept.
QPlainTextEdit *textPane(const QString &objectName, QWidget *parent) {
    auto *pane = new QPlainTextEdit(parent);
    pane->setObjectName(objectName);
    pane->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    pane->setLineWrapMode(QPlainTextEdit::NoWrap);
    pane->setWordWrapMode(QTextOption::NoWrap);
    // Qt keeps every undo step of a document (there is no upper limit to set), so the
    // last 100 steps are always available.
    pane->setUndoRedoEnabled(true);
    return pane;
}

QLabel *namedLabel(const QString &text, const QString &objectName, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    return label;
}

// Header click sorts by that column, toggling the direction on the same column. Rows
// keep their order until the first click (sorting on insert would reorder sites.dat).
void clickToSort(QTreeView *view) {
    QHeaderView *header = view->header();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    QObject::connect(header, &QHeaderView::sortIndicatorChanged, view,
                     [view](int column, Qt::SortOrder order) {
                         if (column >= 0 && view->model())
                             view->model()->sort(column, order);
                     });
}

} // namespace

void TfrmMain::createActions() {
    for (const ActionSpec &spec : actionSpecs) {
        auto *act = new QAction(QString::fromUtf8(spec.caption), this);
        act->setObjectName(QString::fromLatin1(spec.name));
        act->setEnabled(spec.enabled);
        addAction(act);
    }
    action("actHelpContents")->setShortcut(QKeySequence(Qt::Key_F1));
    action("actHelpContents")->setShortcutContext(Qt::ApplicationShortcut);
    action("actExit")->setMenuRole(QAction::QuitRole);
    action("actAbout")->setMenuRole(QAction::AboutRole);
}

void TfrmMain::createMenusAndToolbar() {
    menuBar()->setObjectName(QStringLiteral("MainMenu1"));
    QMenu *file = menuBar()->addMenu(tr("&File"));
    file->setObjectName(QStringLiteral("menuFile"));
    file->addAction(action("actExit"));
    QMenu *help = menuBar()->addMenu(tr("&Help"));
    help->setObjectName(QStringLiteral("menuHelp"));
    help->addAction(action("actHelpContents"));
    help->addSeparator();
    help->addAction(action("actAbout"));

    auto *bar = new QToolBar(tr("Commands"), this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setFixedHeight(60);
    bar->setIconSize(QSize(20, 20));
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->toggleViewAction()->setVisible(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    addToolBar(Qt::TopToolBarArea, bar);

    const struct {
        const char *action;
        const char *button;
        ToolbarIcon icon;
    } buttons[] = {
        {"actNewSite", "btnNewSite", ToolbarIcon::NewSite},
        {"actScanSite", "btnScanSite", ToolbarIcon::ScanSite},
        {"actStopScan", "btnStopScan", ToolbarIcon::StopScan},
        {"actDownload", "btnDownload", ToolbarIcon::Download},
        {"actStopDownload", "btnStopDownload", ToolbarIcon::StopDownload},
    };
    for (const auto &b : buttons) {
        QAction *act = action(b.action);
        act->setIcon(toolbarIcon(b.icon));
        // Keep the access key on the button's caption (Qt strips it from the derived
        // icon text).
        act->setIconText(act->text());
        auto *button = new QToolButton(bar);
        button->setObjectName(QString::fromLatin1(b.button));
        button->setDefaultAction(act);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(20, 20));
        // A caption of two lines ("Stop" / "Download") must fit under the picture.
        QFont small = button->font();
        small.setPixelSize(11);
        button->setFont(small);
        button->setFixedSize(73, 55);
        button->setAutoRaise(true);
        bar->addWidget(button);
    }
}

void TfrmMain::createPages() {
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("Page1"));
    m_pages->setDocumentMode(false);
    m_pages->addTab(createSitesPage(), tr("Sites"));
    m_pages->addTab(createLinksPage(), tr("Links Found"));
    m_pages->addTab(createDownloadListPage(), tr("Download List"));
    m_pages->addTab(createOptionsPage(), tr("Options"));
    m_pages->addTab(createErrorLogPage(), tr("Error Log"));
    setCentralWidget(m_pages);
}

QWidget *TfrmMain::createSitesPage() {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tabSites"));
    auto *layout = new QVBoxLayout(page);

    m_lstSites = new QTreeWidget(page);
    m_lstSites->setObjectName(QStringLiteral("lstSites"));
    m_lstSites->setColumnCount(3);
    m_lstSites->setHeaderLabels({tr("URL"), tr("Output Folder"), tr("Settings")});
    m_lstSites->setColumnWidth(0, 450);
    m_lstSites->setColumnWidth(1, 200);
    m_lstSites->setColumnWidth(2, 0);
    m_lstSites->setColumnHidden(2, true);
    m_lstSites->setRootIsDecorated(false);
    m_lstSites->setItemsExpandable(false);
    m_lstSites->setUniformRowHeights(true);
    m_lstSites->setAllColumnsShowFocus(true);
    m_lstSites->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lstSites->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lstSites->setContextMenuPolicy(Qt::CustomContextMenu);
    clickToSort(m_lstSites);
    layout->addWidget(m_lstSites, 1);

    m_mnuSites = new QMenu(this);
    m_mnuSites->setObjectName(QStringLiteral("mnuSites"));
    m_mnuSites->addAction(action("actEditSite"));
    m_mnuSites->addAction(action("actDeleteSite"));
    m_mnuSites->addAction(action("actScanSite"));
    m_mnuSites->addAction(action("actBrowseSite"));

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(tr("Search for"), page));
    auto *search = new QLineEdit(page);
    search->setObjectName(QStringLiteral("txtSearchSites"));
    bottom->addWidget(search, 1);
    bottom->addWidget(actionButton(action("actFindSites"), QStringLiteral("cmdFindSites"), page));
    bottom->addWidget(actionButton(action("actPrintSites"), QStringLiteral("cmdPrintSites"), page));
    bottom->addWidget(actionButton(action("actSaveSites"), QStringLiteral("cmdSaveSites"), page));
    layout->addLayout(bottom);
    return page;
}

QWidget *TfrmMain::createLinksPage() {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tabLinksFound"));
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(namedLabel(tr("Links from: "), QStringLiteral("lblLinkSiteName"), page));

    m_lstLinks = new QTreeView(page);
    m_lstLinks->setObjectName(QStringLiteral("lstLinks"));
    m_lstLinks->setRootIsDecorated(false);
    m_lstLinks->setItemsExpandable(false);
    m_lstLinks->setUniformRowHeights(true);
    m_lstLinks->setAllColumnsShowFocus(true);
    m_lstLinks->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lstLinks->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lstLinks->setContextMenuPolicy(Qt::CustomContextMenu);
    clickToSort(m_lstLinks);
    // The model is set later by the links code; the widths apply once its columns exist.
    connect(m_lstLinks->header(), &QHeaderView::sectionCountChanged, this, [this](int, int count) {
        const int widths[] = {380, 110, 70, 120};
        for (int i = 0; i < count && i < 4; ++i)
            m_lstLinks->setColumnWidth(i, widths[i]);
    });
    layout->addWidget(m_lstLinks, 1);

    m_mnuLinks = new QMenu(this);
    m_mnuLinks->setObjectName(QStringLiteral("mnuLinks"));
    m_mnuLinks->addAction(action("actBrowseLink"));

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(tr("Search for"), page));
    auto *search = new QLineEdit(page);
    search->setObjectName(QStringLiteral("txtSearchLinks"));
    bottom->addWidget(search, 1);
    bottom->addWidget(actionButton(action("actFindLinks"), QStringLiteral("cmdFindLinks"), page));
    bottom->addWidget(actionButton(action("actSelectAll"), QStringLiteral("cmdSelectAll"), page));
    bottom->addWidget(actionButton(action("actDeselectAll"), QStringLiteral("cmdDeselectAll"), page));
    bottom->addWidget(actionButton(action("actSelectBySearch"), QStringLiteral("cmdSelectBySearch"), page));
    bottom->addWidget(actionButton(action("actPrintLinks"), QStringLiteral("cmdPrintLinks"), page));
    bottom->addWidget(actionButton(action("actSaveLinks"), QStringLiteral("cmdSaveLinks"), page));
    layout->addLayout(bottom);
    return page;
}

QWidget *TfrmMain::createDownloadListPage() {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tabDownloadList"));
    auto *layout = new QVBoxLayout(page);
    m_memoDownloadList = textPane(QStringLiteral("memoDownloadList"), page);
    layout->addWidget(m_memoDownloadList, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(tr("Search for"), page));
    auto *search = new QLineEdit(page);
    search->setObjectName(QStringLiteral("txtSearchList"));
    bottom->addWidget(search, 1);
    bottom->addWidget(
        actionButton(action("actFindDownloadList"), QStringLiteral("cmdFindDownloadList"), page));
    bottom->addWidget(
        actionButton(action("actOpenDownloadList"), QStringLiteral("cmdOpenDownloadList"), page));
    bottom->addWidget(
        actionButton(action("actSaveDownloadList"), QStringLiteral("cmdSaveDownloadList"), page));
    layout->addLayout(bottom);
    layout->addWidget(namedLabel(tr("Right-click in text window to copy and paste."),
                                 QStringLiteral("lblDownloadListHint"), page));
    return page;
}

QWidget *TfrmMain::createOptionsPage() {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tabOptions"));
    auto *layout = new QVBoxLayout(page);

    auto *internet = new QGroupBox(tr(" Internet connection "), page);
    internet->setObjectName(QStringLiteral("grpInternetConnection"));
    auto *internetLayout = new QHBoxLayout(internet);

    auto *proxyBox = new QGroupBox(tr(" Proxy options "), internet);
    proxyBox->setObjectName(QStringLiteral("grpProxy"));
    auto *proxyLayout = new QVBoxLayout(proxyBox);
    m_grpProxy = new QButtonGroup(proxyBox);
    m_grpProxy->setObjectName(QStringLiteral("grpProxyItems"));
    const char *proxyItems[] = {"Direct to Internet", "Use proxy", "Internet Explorer defaults"};
    for (int i = 0; i < 3; ++i) {
        auto *radio = new QRadioButton(tr(proxyItems[i]), proxyBox);
        radio->setObjectName(QStringLiteral("grpProxyItem%1").arg(i));
        m_grpProxy->addButton(radio, i);
        proxyLayout->addWidget(radio);
    }
    m_grpProxy->button(0)->setChecked(true);
    proxyLayout->addStretch(1);
    internetLayout->addWidget(proxyBox);

    auto *proxyFields = new QGridLayout;
    m_txtProxyIP = new QLineEdit(internet);
    m_txtProxyIP->setObjectName(QStringLiteral("txtProxyIP"));
    m_txtProxyIP->setMaxLength(15);
    // Keys other than digits and dots are dropped as they are typed.
    m_txtProxyIP->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), m_txtProxyIP));
    m_txtProxyPort = new QLineEdit(internet);
    m_txtProxyPort->setObjectName(QStringLiteral("txtProxyPort"));
    m_txtProxyPort->setMaxLength(5);
    m_txtProxyPort->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), m_txtProxyPort));
    m_txtProxyPort->setMaximumWidth(70);
    m_txtUserName = new QLineEdit(internet);
    m_txtUserName->setObjectName(QStringLiteral("txtUserName"));
    m_txtPassword = new QLineEdit(internet);
    m_txtPassword->setObjectName(QStringLiteral("txtPassword"));
    m_txtPassword->setEchoMode(QLineEdit::Password);
    proxyFields->addWidget(new QLabel(tr("Proxy IP address"), internet), 0, 0);
    proxyFields->addWidget(m_txtProxyIP, 0, 1);
    proxyFields->addWidget(new QLabel(tr("Port"), internet), 0, 2);
    proxyFields->addWidget(m_txtProxyPort, 0, 3);
    proxyFields->addWidget(new QLabel(tr("User name"), internet), 1, 0);
    proxyFields->addWidget(m_txtUserName, 1, 1, 1, 3);
    proxyFields->addWidget(new QLabel(tr("Password"), internet), 2, 0);
    proxyFields->addWidget(m_txtPassword, 2, 1, 1, 3);
    proxyFields->setRowStretch(3, 1);
    internetLayout->addLayout(proxyFields, 1);
    layout->addWidget(internet);

    auto *sizeRow = new QHBoxLayout;
    m_chkGetSize = new QCheckBox(tr("Get size of links"), page);
    m_chkGetSize->setObjectName(QStringLiteral("chkGetSize"));
    sizeRow->addWidget(m_chkGetSize);
    sizeRow->addWidget(namedLabel(tr("(looked up in the background while the scan goes on)"),
                                  QStringLiteral("lblGetSizeNote"), page));
    sizeRow->addStretch(1);
    layout->addLayout(sizeRow);

    auto *timeoutRow = new QHBoxLayout;
    timeoutRow->addWidget(new QLabel(tr("Timeout (seconds) "), page));
    m_spinTimeout = new QSpinBox(page);
    m_spinTimeout->setObjectName(QStringLiteral("spinTimeout"));
    m_spinTimeout->setRange(0, 999);
    m_spinTimeout->setSingleStep(1);
    m_spinTimeout->setValue(30);
    timeoutRow->addWidget(m_spinTimeout);
    timeoutRow->addStretch(1);
    layout->addLayout(timeoutRow);

    auto *downloadsRow = new QHBoxLayout;
    downloadsRow->addWidget(new QLabel(tr("Parallel downloads "), page));
    m_spinParallel = new QSpinBox(page);
    m_spinParallel->setObjectName(QStringLiteral("spinParallel"));
    m_spinParallel->setRange(1, 6);
    m_spinParallel->setValue(1);
    m_spinParallel->setToolTip(tr("Files downloaded at the same time; never more than two from one host"));
    downloadsRow->addWidget(m_spinParallel);
    downloadsRow->addSpacing(24);
    m_chkDownloadAgain = new QCheckBox(tr("Download again even if unchanged"), page);
    m_chkDownloadAgain->setObjectName(QStringLiteral("chkDownloadAgain"));
    m_chkDownloadAgain->setToolTip(tr("Without this, a file that is already there is fetched only when the "
                                      "server has a newer one"));
    downloadsRow->addWidget(m_chkDownloadAgain);
    downloadsRow->addStretch(1);
    layout->addLayout(downloadsRow);

    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(new QLabel(tr("Default output folder"), page));
    m_txtOutputFolder = new QLineEdit(page);
    m_txtOutputFolder->setObjectName(QStringLiteral("txtOutputFolder"));
    folderRow->addWidget(m_txtOutputFolder, 1);
    auto *browse = new QToolButton(page);
    browse->setObjectName(QStringLiteral("cmdBrowseOutputFolder"));
    browse->setText(QStringLiteral("..."));
    browse->setToolTip(tr("Choose the default output folder"));
    connect(browse, &QToolButton::clicked, this, &TfrmMain::browseOutputFolder);
    folderRow->addWidget(browse);
    layout->addLayout(folderRow);
    layout->addStretch(1);
    return page;
}

QWidget *TfrmMain::createErrorLogPage() {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tabErrorLog"));
    auto *layout = new QVBoxLayout(page);
    m_memoErrorlog = textPane(QStringLiteral("memoErrorlog"), page);
    layout->addWidget(m_memoErrorlog, 1);
    layout->addWidget(namedLabel(tr("Right-click in text window to copy and paste."),
                                 QStringLiteral("lblErrorLogHint"), page));
    return page;
}

void TfrmMain::createStatusBar() {
    auto *bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(false);
    const int widths[] = {210, 700};
    for (int i = 0; i < 2; ++i) {
        auto *panel = new QLabel(bar);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        // The first panel keeps its width, wide enough for its longest text in this
        // font; the second is as wide as the window leaves room for, up to its own
        // width, so that it never makes the window wider.
        if (i == 0) {
            const int longest = std::max(fontMetrics().horizontalAdvance(
                                             QStringLiteral("  99,999 links found, 99,999 pages in queue")),
                                         fontMetrics().horizontalAdvance(QStringLiteral(
                                             "  99,999 links found, done, 99,999 sizes pending")));
            panel->setFixedWidth(std::max(widths[i], longest + 2 * panel->frameWidth() + 8));
        } else {
            panel->setMinimumWidth(1);
            panel->setMaximumWidth(widths[i]);
        }
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setTextFormat(Qt::PlainText);
        bar->addWidget(panel, i);
        m_statusPanels[i] = panel;
    }
    // The whole run at a glance: percentage, bytes, speed, time left and files.
    m_barDownload = new QProgressBar(bar);
    m_barDownload->setObjectName(QStringLiteral("barDownload"));
    m_barDownload->setRange(0, 100);
    m_barDownload->setTextVisible(true);
    m_barDownload->hide();
    bar->addWidget(m_barDownload, 1);
    setStatusBar(bar);
}
