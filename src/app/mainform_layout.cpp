// Builds the controls, actions, menus, toolbar and status bar of the main window.
#include "app/appinfo.h"
#include "app/linkscolumns.h"
#include "app/mainform.h"
#include "app/toolbaricons.h"
#include "app/typefiltermenu.h"
#include "net/useragent.h"
#include "sites/sitesmodel.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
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
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

// One row of the table that createActions turns into a QAction. Because member is a pointer to a
// member of MainActions, the loop can store each new action in its own field without naming any
// field.
struct ActionSpec {
    // Names the QAction* field of MainActions that receives the created action; it is written
    // through m_actions.*spec.member.
    QAction *MainActions::*member;
    // Becomes the action's object name, read as Latin-1.
    const char *name;
    // Read as UTF-8; the character after & is the access key, as in "E&xit" for Alt+X.
    const char *caption;
    // Sets the starting enabled state. actScanKey starts off because actScanSite starts on with
    // the same F5, and only one of the two is meant to be enabled at a time.
    bool enabled;
    const char *shortcut; // in QKeySequence's portable text form; empty for none
};

// Every command of the window; captions carry their access keys. The last five run the
// command of the current tab (find, find next, save, print, open) from the menu bar and
// the keyboard.
const ActionSpec actionSpecs[] = {
    {&MainActions::actExit, "actExit", "E&xit", true, "Ctrl+Q"},
    {&MainActions::actAbout, "actAbout", "&About", true, ""},
    {&MainActions::actHelpContents, "actHelpContents", "&Contents", true, "F1"},
    {&MainActions::actNewSite, "actNewSite", "&New Site", true, "Ctrl+N"},
    {&MainActions::actEditSite, "actEditSite", "&Edit Site", true, "Ctrl+E"},
    {&MainActions::actDeleteSite, "actDeleteSite", "&Delete Site", true, "Del"},
    {&MainActions::actScanSite, "actScanSite", "&Scan Site", true, "F5"},
    {&MainActions::actScanKey, "actScanKey", "Scan Site", false, "F5"},
    {&MainActions::actStopScan, "actStopScan", "S&top Scan", false, "Esc"},
    {&MainActions::actDownload, "actDownload", "&Download", true, "Ctrl+D"},
    {&MainActions::actStopDownload, "actStopDownload", "St&op Download", false, ""},
    {&MainActions::actBrowseSite, "actBrowseSite", "&Browse Site", true, ""},
    {&MainActions::actBrowseLink, "actBrowseLink", "&Browse Link", true, ""},
    {&MainActions::actFindSites, "actFindSites", "Fin&d", true, ""},
    {&MainActions::actPrintSites, "actPrintSites", "&Print", true, ""},
    {&MainActions::actSaveSites, "actSaveSites", "Sa&ve", true, ""},
    {&MainActions::actFindLinks, "actFindLinks", "Fin&d", true, ""},
    {&MainActions::actSelectAll, "actSelectAll", "Select &All", true, "Ctrl+A"},
    {&MainActions::actDeselectAll, "actDeselectAll", "&Deselect All", true, ""},
    {&MainActions::actSelectBySearch, "actSelectBySearch", "Select &By Search", true, ""},
    // Every other letter of these two is some other command's access key already.
    {&MainActions::actSelectShown, "actSelectShown", "Sele&ct Shown", true, ""},
    {&MainActions::actDeselectShown, "actDeselectShown", "Deselect Shown", true, ""},
    {&MainActions::actPrintLinks, "actPrintLinks", "&Print", true, ""},
    {&MainActions::actSaveLinks, "actSaveLinks", "Sa&ve", true, ""},
    {&MainActions::actFindDownloadList, "actFindDownloadList", "Fin&d", true, ""},
    {&MainActions::actOpenDownloadList, "actOpenDownloadList", "&Open", true, ""},
    {&MainActions::actSaveDownloadList, "actSaveDownloadList", "&Save", true, ""},
    {&MainActions::actFind, "actFind", "&Find...", true, "Ctrl+F"},
    {&MainActions::actFindNext, "actFindNext", "Find &Next", true, "F3"},
    {&MainActions::actSave, "actSave", "&Save List...", true, "Ctrl+S"},
    {&MainActions::actPrint, "actPrint", "&Print List...", true, "Ctrl+P"},
    {&MainActions::actOpen, "actOpen", "&Open Download List...", true, "Ctrl+O"},
};

// A push button that stands for an action: same caption with its access key, runs the
// action, and follows its enabled state.
QPushButton *actionButton(QAction *action, const QString &objectName, QWidget *parent) {
    // The caption is copied once here; later caption changes reach the button only through the
    // changed connection below.
    auto *button = new QPushButton(action->text(), parent);
    button->setObjectName(objectName);
    button->setEnabled(action->isEnabled());
    // A click is passed on as the action's trigger, so the button runs whatever is connected to
    // the action's triggered signal.
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    // QAction::changed is emitted for any property change, so both the enabled state and the text
    // are read again each time. Using the button as the context object ends the connection when
    // the button is destroyed.
    QObject::connect(action, &QAction::changed, button, [button, action] {
        button->setEnabled(action->isEnabled());
        button->setText(action->text());
    });
    return button;
}

// A pane for plain text: fixed-pitch, no wrapping, undo kept.
QPlainTextEdit *textPane(const QString &objectName, QWidget *parent) {
    // Fixed-pitch text pane used for the download list and the error log.
    auto *pane = new QPlainTextEdit(parent);
    pane->setObjectName(objectName);
    // The system's fixed font keeps characters in columns, so URLs and log lines line up.
    pane->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Wrapping is turned off both for the widget and for the text option, so a long URL stays on
    // one line and the pane scrolls sideways instead.
    pane->setLineWrapMode(QPlainTextEdit::NoWrap);
    pane->setWordWrapMode(QTextOption::NoWrap);
    // Qt keeps every undo step of a document (there is no upper limit to set), so the
    // last 100 steps are always available.
    pane->setUndoRedoEnabled(true);
    return pane;
}

// A "Search for" box: Enter runs its Find command.
QLineEdit *searchBox(const QString &objectName, QAction *find, QWidget *parent) {
    // Line edit for search text; it can be cleared with one click.
    auto *box = new QLineEdit(parent);
    box->setObjectName(objectName);
    box->setClearButtonEnabled(true);
    // The Find action is the context object, so the connection goes away with the action.
    QObject::connect(box, &QLineEdit::returnPressed, find, [find] {
        // Enter does nothing while Find is disabled, so the keyboard cannot start a command that
        // its button and menu entry refuse.
        if (find->isEnabled())
            find->trigger();
    });
    return box;
}

// Creates a label that has an object name. Unnamed labels elsewhere in the form are made with
// plain new QLabel.
QLabel *namedLabel(const QString &text, const QString &objectName, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    return label;
}

// Header click sorts by that column, toggling the direction on the same column. Rows
// keep their order until the first click (sorting on insert would reorder sites.dat).
void clickToSort(QTreeView *view) {
    // The header does the sorting bookkeeping here; the view's own setSortingEnabled is not used,
    // so the model is asked to sort only when the user clicks.
    QHeaderView *header = view->header();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // A column of -1 means no column is marked, so no arrow shows and the model keeps its own
    // order.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    // Once sections are clickable, the header emits sortIndicatorChanged with the new column and
    // direction. For example, a first click on column 1 gives (1, Ascending) and a second click on
    // it gives (1, Descending).
    QObject::connect(header, &QHeaderView::sortIndicatorChanged, view,
                     [view](int column, Qt::SortOrder order) {
                         // A column below 0 means the indicator was cleared. The model may still
                         // be null, as on the Links view before its model is set, so both cases
                         // are skipped.
                         if (column >= 0 && view->model())
                             view->model()->sort(column, order);
                     });
}

} // namespace

// Creates every command of the window from actionSpecs and stores it in m_actions. It must run
// before the menu, toolbar and page builders, which read these fields.
void TfrmMain::createActions() {
    for (const ActionSpec &spec : actionSpecs) {
        // The window is the parent and owns each action.
        auto *act = new QAction(QString::fromUtf8(spec.caption), this);
        act->setObjectName(QString::fromLatin1(spec.name));
        act->setEnabled(spec.enabled);
        // An empty shortcut string begins with its terminating zero, so no shortcut is set for it.
        if (*spec.shortcut)
            act->setShortcut(QKeySequence(QString::fromLatin1(spec.shortcut), QKeySequence::PortableText));
        // Adding the action to the window makes its shortcut work while the window is active, even
        // when the action is on no visible menu. actScanKey is one such action: it appears on no
        // menu and no toolbar.
        addAction(act);
        m_actions.*spec.member = act;
    }
    // F1 works in every window of the application, not just the main one.
    m_actions.actHelpContents->setShortcutContext(Qt::ApplicationShortcut);
    // Qt moves actions with the quit and about roles into the application menu on platforms that
    // have one.
    m_actions.actExit->setMenuRole(QAction::QuitRole);
    m_actions.actAbout->setMenuRole(QAction::AboutRole);
    // F5 goes to Scan Site where that is on and to the scan key everywhere else, whichever
    // control of the window has the focus.
    connect(m_actions.actScanSite, &QAction::enabledChanged, m_actions.actScanKey,
            [key = m_actions.actScanKey](bool enabled) { key->setEnabled(!enabled); });
}

// Fills the menu bar from a table of menus, then builds a fixed toolbar of five buttons. It uses
// the actions made by createActions.
void TfrmMain::createMenusAndToolbar() {
    menuBar()->setObjectName(QStringLiteral("MainMenu1"));
    const MainActions &a = m_actions;
    // The access keys of the menus differ from those of the toolbar buttons ("&Scan Site",
    // "&Download"), so that each Alt key has one meaning.
    const struct {
        const char *name;
        const char *caption;
        // Each menu reuses the window's actions, so its entries share their enabled state with the
        // buttons and shortcuts.
        std::vector<QAction *> actions; // nullptr is a separator
    } menus[] = {
        {"menuFile",
         QT_TR_NOOP("&File"),
         {a.actNewSite, a.actOpen, a.actSave, a.actPrint, nullptr, a.actExit}},
        {"menuEdit", QT_TR_NOOP("&Edit"), {a.actFind, a.actFindNext}},
        {"menuSite",
         QT_TR_NOOP("S&ite"),
         {a.actEditSite, a.actDeleteSite, a.actBrowseSite, nullptr, a.actScanSite, a.actStopScan}},
        {"menuLinks",
         QT_TR_NOOP("&Links"),
         {a.actSelectAll, a.actDeselectAll, a.actSelectBySearch, a.actSelectShown, a.actDeselectShown,
          nullptr, a.actBrowseLink}},
        {"menuDownload", QT_TR_NOOP("Do&wnload"), {a.actDownload, a.actStopDownload}},
        {"menuHelp", QT_TR_NOOP("&Help"), {a.actHelpContents, nullptr, a.actAbout}},
    };
    // The captions are only marked with QT_TR_NOOP; they are translated here through tr when each
    // menu is added.
    for (const auto &spec : menus) {
        QMenu *menu = menuBar()->addMenu(tr(spec.caption));
        menu->setObjectName(QString::fromLatin1(spec.name));
        for (QAction *act : spec.actions) {
            // A null entry in the list becomes a separator line.
            if (act)
                menu->addAction(act);
            else
                menu->addSeparator();
        }
    }

    auto *bar = new QToolBar(tr("Commands"), this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    // The toolbar can be neither dragged nor torn off into a window of its own.
    bar->setMovable(false);
    bar->setFloatable(false);
    // A height of 60 gives room for buttons 55 pixels high.
    bar->setFixedHeight(60);
    bar->setIconSize(QSize(20, 20));
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Hiding the toggle action, together with turning off the window's context menu on the next
    // line, leaves the user no menu that could hide the toolbar.
    bar->toggleViewAction()->setVisible(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    addToolBar(Qt::TopToolBarArea, bar);

    const struct {
        QAction *action;
        const char *button;
        ToolbarIcon icon;
    } buttons[] = {
        {a.actNewSite, "btnNewSite", ToolbarIcon::NewSite},
        {a.actScanSite, "btnScanSite", ToolbarIcon::ScanSite},
        {a.actStopScan, "btnStopScan", ToolbarIcon::StopScan},
        {a.actDownload, "btnDownload", ToolbarIcon::Download},
        {a.actStopDownload, "btnStopDownload", ToolbarIcon::StopDownload},
    };
    for (const auto &b : buttons) {
        QAction *act = b.action;
        // The icon is set on the action, so menu entries for the same action show the picture too.
        act->setIcon(toolbarIcon(b.icon));
        // Keep the access key on the button's caption (Qt strips it from the derived
        // icon text); "Stop Download" takes two lines under its picture.
        act->setIconText(b.icon == ToolbarIcon::StopDownload ? QStringLiteral("St&op \nDownload")
                                                             : act->text());
        // With a default action, the button takes its icon, icon text and enabled state from the
        // action and triggers it when clicked.
        auto *button = new QToolButton(bar);
        button->setObjectName(QString::fromLatin1(b.button));
        button->setDefaultAction(act);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(20, 20));
        // A caption of two lines ("Stop" / "Download") must fit under the picture.
        QFont small = button->font();
        // A fixed 11-pixel size, independent of the user's font size, keeps the two-line caption
        // inside the fixed button size.
        small.setPixelSize(11);
        button->setFont(small);
        // Every button has the same 73 by 55 size, which fits inside the toolbar's 60-pixel
        // height.
        button->setFixedSize(73, 55);
        // Auto-raise draws the button flat until the mouse is over it.
        button->setAutoRaise(true);
        // The button is added as a widget, so the sized button above is used instead of one the
        // toolbar would make for the action.
        bar->addWidget(button);
    }
}

// Builds the five tabs in a fixed order: Sites is index 0 and Error Log is index 4. The page
// builders run in the order the braced list names them, because a braced initializer is evaluated
// from left to right, and each builder fills its member pointers.
void TfrmMain::createPages() {
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("Page1"));
    // Tabs are drawn with the usual frame rather than the flat document style.
    m_pages->setDocumentMode(false);
    // Each tab names the page of the manual that F1 opens inside it.
    const struct {
        QWidget *page;
        QString caption;
        const char *help;
    } tabs[] = {
        {createSitesPage(), tr("Sites"), "sites.html"},
        {createLinksPage(), tr("Links Found"), "links.html"},
        {createDownloadListPage(), tr("Download List"), "downloadlist.html"},
        {createOptionsPage(), tr("Options"), "options.html"},
        {createErrorLogPage(), tr("Error Log"), "scanning.html#errorlog"},
    };
    for (const auto &tab : tabs) {
        // Stored as the dynamic property "helpPage". The value may carry an anchor, as
        // "scanning.html#errorlog" does.
        tab.page->setProperty("helpPage", QString::fromLatin1(tab.help));
        // Pages are created without a parent; addTab reparents each one to the tab widget.
        m_pages->addTab(tab.page, tab.caption);
    }
    // The main window takes ownership of the tab widget.
    setCentralWidget(m_pages);
}

// Builds the Sites tab: the site list with its model, its shortcuts and context menu, and a search
// row with Find, Print and Save.
QWidget *TfrmMain::createSitesPage() {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tabSites"));
    auto *layout = new QVBoxLayout(page);

    // The model's parent is the window, not the page, so its lifetime follows the window.
    m_sites = new SitesModel(this);
    m_sites->setObjectName(QStringLiteral("SitesModel"));
    m_lstSites = new QTreeView(page);
    m_lstSites->setObjectName(QStringLiteral("lstSites"));
    m_lstSites->setModel(m_sites);
    // Column 0 starts 450 pixels wide and column 1 starts 200 pixels wide.
    m_lstSites->setColumnWidth(0, 450);
    m_lstSites->setColumnWidth(1, 200);
    // Column 2 has zero width and is hidden, so the model can hold data in it that the list never
    // shows.
    m_lstSites->setColumnWidth(2, 0);
    m_lstSites->setColumnHidden(2, true);
    // The URL takes whatever width the window has to spare; the folder keeps its width
    // and can be dragged wider.
    m_lstSites->header()->setStretchLastSection(false);
    // The first column takes up any extra width as the window is resized.
    m_lstSites->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // No tree decoration and no expanding, so the view behaves as a flat list. Uniform row heights
    // let the view skip measuring each row.
    m_lstSites->setRootIsDecorated(false);
    m_lstSites->setItemsExpandable(false);
    m_lstSites->setUniformRowHeights(true);
    // The focus frame is drawn around the whole row instead of one cell.
    m_lstSites->setAllColumnsShowFocus(true);
    m_lstSites->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lstSites->setSelectionBehavior(QAbstractItemView::SelectRows);
    // A right-click emits customContextMenuRequested instead of opening a built-in menu; the menu
    // itself is m_mnuSites below.
    m_lstSites->setContextMenuPolicy(Qt::CustomContextMenu);
    clickToSort(m_lstSites);
    layout->addWidget(m_lstSites, 1);
    // Delete removes a site only while the list has the focus (it edits text elsewhere);
    // Ctrl+E edits the selected site anywhere on the Sites tab.
    m_actions.actDeleteSite->setShortcutContext(Qt::WidgetShortcut);
    m_lstSites->addAction(m_actions.actDeleteSite);
    // The shortcut context belongs to the action, so this setting also replaces the default
    // window-wide reach of Ctrl+E.
    m_actions.actEditSite->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    page->addAction(m_actions.actEditSite);

    // The context menu reuses the same four actions, so its entries are enabled exactly when the
    // menu-bar entries are.
    m_mnuSites = new QMenu(this);
    m_mnuSites->setObjectName(QStringLiteral("mnuSites"));
    m_mnuSites->addAction(m_actions.actEditSite);
    m_mnuSites->addAction(m_actions.actDeleteSite);
    m_mnuSites->addAction(m_actions.actScanSite);
    m_mnuSites->addAction(m_actions.actBrowseSite);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(tr("Search for"), page));
    // Pressing Enter in this box runs actFindSites.
    auto *search = searchBox(QStringLiteral("txtSearchSites"), m_actions.actFindSites, page);
    bottom->addWidget(search, 1);
    bottom->addWidget(actionButton(m_actions.actFindSites, QStringLiteral("cmdFindSites"), page));
    bottom->addWidget(actionButton(m_actions.actPrintSites, QStringLiteral("cmdPrintSites"), page));
    bottom->addWidget(actionButton(m_actions.actSaveSites, QStringLiteral("cmdSaveSites"), page));
    layout->addLayout(bottom);
    return page;
}

// Builds the Links Found tab: a top row with the source site, type filter, shown count and
// Select/Deselect Shown; the links view; and a bottom row with search and selection commands.
QWidget *TfrmMain::createLinksPage() {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tabLinksFound"));
    auto *layout = new QVBoxLayout(page);
    // The site the rows come from; on its right, which types the list shows and the
    // commands that act on the rows shown.
    auto *top = new QHBoxLayout;
    auto *siteName = namedLabel(tr("Links from: "), QStringLiteral("lblLinkSiteName"), page);
    // A long address is cut rather than widening the window or squeezing the controls beside it.
    siteName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    top->addWidget(siteName, 1);
    // The label's access key Alt+Y moves focus to its buddy, the type button, set just below.
    auto *typesLabel = namedLabel(tr("T&ypes"), QStringLiteral("lblTypeFilter"), page);
    top->addWidget(typesLabel);
    auto *types = new QPushButton(tr("All types"), page);
    types->setObjectName(QStringLiteral("cmdTypeFilter"));
    // With a menu attached, clicking the button drops down the TypeFilterMenu, which the button
    // owns.
    types->setMenu(new TypeFilterMenu(types));
    types->setToolTip(tr("Show only the links of the chosen types; several may be chosen"));
    typesLabel->setBuddy(types);
    top->addWidget(types);
    // Starts with no text; the object name lets the count be filled in later.
    top->addWidget(namedLabel(QString(), QStringLiteral("lblShownCount"), page));
    top->addWidget(actionButton(m_actions.actSelectShown, QStringLiteral("cmdSelectShown"), page));
    top->addWidget(actionButton(m_actions.actDeselectShown, QStringLiteral("cmdDeselectShown"), page));
    layout->addLayout(top);

    m_lstLinks = new QTreeView(page);
    m_lstLinks->setObjectName(QStringLiteral("lstLinks"));
    m_lstLinks->setRootIsDecorated(false);
    m_lstLinks->setItemsExpandable(false);
    m_lstLinks->setUniformRowHeights(true);
    m_lstLinks->setAllColumnsShowFocus(true);
    m_lstLinks->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lstLinks->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lstLinks->setContextMenuPolicy(Qt::CustomContextMenu);
    // The view has no model yet; clickToSort's null check covers header clicks made before one is
    // set.
    clickToSort(m_lstLinks);
    // The model is set later by the links code; the widths apply once its columns exist.
    setUpLinksColumns(*m_lstLinks);
    layout->addWidget(m_lstLinks, 1);
    // Ctrl+A checks every link while the Links Found tab has the focus; in a text box it
    // still selects the text.
    m_actions.actSelectAll->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    page->addAction(m_actions.actSelectAll);

    // The context menu has one entry, Browse Link.
    m_mnuLinks = new QMenu(this);
    m_mnuLinks->setObjectName(QStringLiteral("mnuLinks"));
    m_mnuLinks->addAction(m_actions.actBrowseLink);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(tr("Search for"), page));
    auto *search = searchBox(QStringLiteral("txtSearchLinks"), m_actions.actFindLinks, page);
    bottom->addWidget(search, 1);
    bottom->addWidget(actionButton(m_actions.actFindLinks, QStringLiteral("cmdFindLinks"), page));
    // Ctrl+A and the Select All button run the same action.
    bottom->addWidget(actionButton(m_actions.actSelectAll, QStringLiteral("cmdSelectAll"), page));
    bottom->addWidget(actionButton(m_actions.actDeselectAll, QStringLiteral("cmdDeselectAll"), page));
    bottom->addWidget(actionButton(m_actions.actSelectBySearch, QStringLiteral("cmdSelectBySearch"), page));
    bottom->addWidget(actionButton(m_actions.actPrintLinks, QStringLiteral("cmdPrintLinks"), page));
    bottom->addWidget(actionButton(m_actions.actSaveLinks, QStringLiteral("cmdSaveLinks"), page));
    layout->addLayout(bottom);
    return page;
}

// Builds the Download List tab: a row for the target folder with a browse button, an editable URL
// pane, and a search row with Find, Open and Save.
QWidget *TfrmMain::createDownloadListPage() {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tabDownloadList"));
    auto *layout = new QVBoxLayout(page);
    auto *folderRow = new QHBoxLayout;
    auto *folderLabel = namedLabel(tr("Save into "), QStringLiteral("lblListFolder"), page);
    folderRow->addWidget(folderLabel);
    m_txtListFolder = new QLineEdit(page);
    m_txtListFolder->setObjectName(QStringLiteral("txtListFolder"));
    // The placeholder text shows only while the field is empty.
    m_txtListFolder->setPlaceholderText(tr("the folder is asked for at the first download"));
    m_txtListFolder->setToolTip(tr("The folder the list's files are saved into; a folder that is not there "
                                   "yet is offered to be created"));
    folderLabel->setBuddy(m_txtListFolder);
    folderRow->addWidget(m_txtListFolder, 1);
    auto *browse = new QToolButton(page);
    browse->setObjectName(QStringLiteral("cmdBrowseListFolder"));
    browse->setText(QStringLiteral("..."));
    browse->setToolTip(tr("Choose the folder to save into"));
    // The "..." button opens browseListFolder on the window.
    connect(browse, &QToolButton::clicked, this, &TfrmMain::browseListFolder);
    folderRow->addWidget(browse);
    layout->addLayout(folderRow);

    m_memoDownloadList = textPane(QStringLiteral("memoDownloadList"), page);
    // The example URL is placeholder text only; it disappears once anything is typed.
    m_memoDownloadList->setPlaceholderText(
        tr("Paste or type the URLs to download here, one URL per line, for example\n"
           "https://www.example.com/files/report.pdf"));
    layout->addWidget(m_memoDownloadList, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(tr("Search for"), page));
    // Pressing Enter in this box runs actFindDownloadList.
    auto *search = searchBox(QStringLiteral("txtSearchList"), m_actions.actFindDownloadList, page);
    bottom->addWidget(search, 1);
    bottom->addWidget(
        actionButton(m_actions.actFindDownloadList, QStringLiteral("cmdFindDownloadList"), page));
    bottom->addWidget(
        actionButton(m_actions.actOpenDownloadList, QStringLiteral("cmdOpenDownloadList"), page));
    bottom->addWidget(
        actionButton(m_actions.actSaveDownloadList, QStringLiteral("cmdSaveDownloadList"), page));
    layout->addLayout(bottom);
    layout->addWidget(namedLabel(tr("Right-click in text window to copy and paste."),
                                 QStringLiteral("lblDownloadListHint"), page));
    return page;
}

// Builds the Options tab: proxy choice and fields, link sizes, timeout and queue limit, user
// agent, parallel downloads and the default output folder.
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
    // QButtonGroup is not a widget. It is exclusive by default, so only one of the three radio
    // buttons is checked at a time, and each button's id is its index.
    m_grpProxy = new QButtonGroup(proxyBox);
    m_grpProxy->setObjectName(QStringLiteral("grpProxyItems"));
    // The third choice keeps its stored index 2; on this system it means the system's
    // proxy settings, and says so.
    const char *proxyItems[] = {"Direct to Internet", "Use proxy", "System proxy settings"};
    for (int i = 0; i < 3; ++i) {
        auto *radio = new QRadioButton(tr(proxyItems[i]), proxyBox);
        // Object names are grpProxyItem0, grpProxyItem1 and grpProxyItem2.
        radio->setObjectName(QStringLiteral("grpProxyItem%1").arg(i));
        m_grpProxy->addButton(radio, i);
        proxyLayout->addWidget(radio);
    }
    // "Direct to Internet" is checked before idToggled is connected, so this does not run
    // showProxyFields; the explicit call below does.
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
    // Up to five digits, for example 8080.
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
    // User name and password span columns 1 to 3, covering the width of the IP field, the Port
    // label and the port field.
    proxyFields->addWidget(m_txtUserName, 1, 1, 1, 3);
    proxyFields->addWidget(new QLabel(tr("Password"), internet), 2, 0);
    proxyFields->addWidget(m_txtPassword, 2, 1, 1, 3);
    // A stretching empty row 3 keeps the three field rows at the top of the group.
    proxyFields->setRowStretch(3, 1);
    internetLayout->addLayout(proxyFields, 1);
    // The address, port and login are the proxy's: they can be edited only when a proxy
    // is used, so that nothing typed there looks as if it were in use.
    const auto showProxyFields = [this] {
        // Id 1 is "Use proxy".
        const bool useProxy = m_grpProxy->checkedId() == 1;
        for (QWidget *field : {m_txtProxyIP, m_txtProxyPort, m_txtUserName, m_txtPassword})
            field->setEnabled(useProxy);
    };
    // Each switch emits idToggled twice, once for the button turned off and once for the one
    // turned on. The lambda reads checkedId instead of the signal's arguments, so the result is
    // the same after either call.
    connect(m_grpProxy, &QButtonGroup::idToggled, this, showProxyFields);
    // The explicit first call applies the starting choice, id 0, so all four proxy fields start
    // disabled.
    showProxyFields();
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
    // Accepts 0 to 999 seconds and starts at 30.
    m_spinTimeout->setRange(0, 999);
    m_spinTimeout->setSingleStep(1);
    m_spinTimeout->setValue(30);
    timeoutRow->addWidget(m_spinTimeout);
    timeoutRow->addSpacing(24);
    auto *queueLabel = namedLabel(tr("Queue limit (URLs) "), QStringLiteral("lblQueueLimit"), page);
    timeoutRow->addWidget(queueLabel);
    m_spinQueueLimit = new QSpinBox(page);
    m_spinQueueLimit->setObjectName(QStringLiteral("spinQueueLimit"));
    m_spinQueueLimit->setRange(MinQueueLimit, MaxQueueLimit);
    // Each arrow step changes the value by 100000.
    m_spinQueueLimit->setSingleStep(100000);
    // Digits are grouped for the user's locale, for example 1,000,000 in English.
    m_spinQueueLimit->setGroupSeparatorShown(true);
    // The starting value comes from a default-constructed UserOptions.
    m_spinQueueLimit->setValue(UserOptions().MaxQueueSize);
    m_spinQueueLimit->setToolTip(tr("The most URLs that wait to be fetched during a scan; page links found "
                                    "beyond it are not followed, and the scan says how many"));
    queueLabel->setBuddy(m_spinQueueLimit);
    timeoutRow->addWidget(m_spinQueueLimit);
    timeoutRow->addStretch(1);
    layout->addLayout(timeoutRow);

    auto *agentRow = new QHBoxLayout;
    m_cmbAgent = new QComboBox(page);
    m_cmbAgent->setObjectName(QStringLiteral("cmbAgent"));
    // The item order matters: the handler below compares the index with AgentChoice::Custom, and
    // "custom text:" is the fourth item, index 3.
    m_cmbAgent->addItems({tr("a current web browser"), tr("Linkharbor/%1").arg(AppInfo::Version),
                          tr("classic (Internet Explorer 5)"), tr("custom text:")});
    m_cmbAgent->setToolTip(tr("How the program introduces itself to web sites (the User-Agent header)"));
    m_txtAgent = new QLineEdit(page);
    m_txtAgent->setObjectName(QStringLiteral("txtAgent"));
    // Disabled at first because addItems makes item 0 the current one, and item 0 is not the
    // custom choice.
    m_txtAgent->setEnabled(false);
    connect(m_cmbAgent, &QComboBox::currentIndexChanged, m_txtAgent,
            [this](int index) { m_txtAgent->setEnabled(index == static_cast<int>(AgentChoice::Custom)); });
    agentRow->addWidget(namedLabel(tr("User agent "), QStringLiteral("lblAgent"), page));
    agentRow->addWidget(m_cmbAgent);
    agentRow->addWidget(m_txtAgent, 1);
    layout->addLayout(agentRow);

    auto *downloadsRow = new QHBoxLayout;
    downloadsRow->addWidget(new QLabel(tr("Parallel downloads "), page));
    m_spinParallel = new QSpinBox(page);
    m_spinParallel->setObjectName(QStringLiteral("spinParallel"));
    // Accepts one to six downloads at once and starts at one.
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
    // The "..." button opens browseOutputFolder on the window.
    connect(browse, &QToolButton::clicked, this, &TfrmMain::browseOutputFolder);
    folderRow->addWidget(browse);
    layout->addLayout(folderRow);
    // The final stretch keeps all the option rows at the top of the page.
    layout->addStretch(1);
    return page;
}

// Builds the Error Log tab: a fixed-pitch text pane with a hint line below it.
QWidget *TfrmMain::createErrorLogPage() {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tabErrorLog"));
    auto *layout = new QVBoxLayout(page);
    // m_memoErrorlog is made the same way as the download list pane, with a fixed-pitch font and
    // no wrapping.
    m_memoErrorlog = textPane(QStringLiteral("memoErrorlog"), page);
    layout->addWidget(m_memoErrorlog, 1);
    layout->addWidget(namedLabel(tr("Right-click in text window to copy and paste."),
                                 QStringLiteral("lblErrorLogHint"), page));
    return page;
}

