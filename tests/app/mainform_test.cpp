/*
 * Tests the main window: starting from a missing, valid or damaged sites file, which actions are
 * on for each tab, selection and menu, deleting sites, writing the sites file on close and on
 * SIGTERM, the names, captions and layout of its controls and status panels, the first-run size,
 * the settings the scanning engine gets, and the About box. WindowTest gives each test a sitesFile
 * path, a prompts log whose requests record what was asked and whose answerYes picks the reply to
 * questions, and fileBytes() to read the file back. Expected contents are made with SaveSites,
 * SerializeSites and LoadSites, the same calls the sites file is read and written with.
 */
#include "apptestsupport.h"

#include "app/about.h"
#include "app/mainform.h"
#include "app/scanstatus.h"
#include "base/stopsignals.h"
#include "engine/httpscan.h"
#include "sites/sitesmodel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <csignal>

namespace {

// URLs of the window's site rows, in their current order.
QStringList rowUrls(const TfrmMain &w) {
    QStringList urls;
    for (const SiteRow &row : w.sitesRows())
        urls << row.Url;
    return urls;
}

// Enabled state of the window's action with this object name; the name must belong to an existing
// action.
bool enabled(const TfrmMain &w, const char *name) {
    return w.findChild<QAction *>(name)->isEnabled();
}

} // namespace

TEST_F(WindowTest, StartsEmptyWithoutSitesFile) {
    TfrmMain w(nullptr, sitesFile);
    EXPECT_EQ(w.objectName(), "frmMain");
    EXPECT_EQ(w.windowTitle(), "Linkharbor");
    // The window opens on the Sites tab.
    EXPECT_EQ(w.pages()->currentIndex(), TfrmMain::TabSites);
    EXPECT_EQ(w.sitesModel()->rowCount(), 0);
    EXPECT_FALSE(enabled(w, "actScanSite"));
    EXPECT_FALSE(enabled(w, "actDownload"));
    // A missing file raises no message.
    EXPECT_TRUE(prompts.requests.empty());
    EXPECT_FALSE(QFile::exists(sitesFile)); // reading never creates the file
}

TEST_F(WindowTest, StartsWithThreeSitesFirstSelected) {
    SaveSites(sitesFile, threeSites());
    TfrmMain w(nullptr, sitesFile);
    // Rows come in file order, and the third URL keeps its space.
    EXPECT_EQ(rowUrls(w), (QStringList{"http://one.example/", "two.example", "https://three.example/a b"}));
    const QModelIndex first = w.sitesModel()->index(0, 0);
    // The first row is both current and selected, and selectedSiteRow agrees.
    EXPECT_EQ(w.lstSites()->currentIndex(), first);
    EXPECT_TRUE(w.lstSites()->selectionModel()->isRowSelected(0));
    EXPECT_EQ(w.selectedSiteRow(), 0);
    // Column 1 shows the row's output folder, and column 2 its settings text.
    EXPECT_EQ(first.siblingAtColumn(1).data().toString(), "/tmp/one");
    EXPECT_EQ(first.siblingAtColumn(2).data().toString(), threeSites()[0].Settings);
    EXPECT_TRUE(enabled(w, "actScanSite"));
    // Download stays off on the Sites tab even when there are sites.
    EXPECT_FALSE(enabled(w, "actDownload"));
    EXPECT_TRUE(prompts.requests.empty());
}

TEST_F(WindowTest, CorruptSitesFileKeepsRowsReadAndOpens) {
    const QByteArray whole = SerializeSites(threeSites());
    {
        QFile f(sitesFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(whole.left(whole.size() - 40)); // ends inside the third row
    }
    // Loading the cut file directly gives the error text the window's message must start with.
    const SitesLoadResult expected = LoadSites(sitesFile);
    ASSERT_FALSE(expected.ok());

    TfrmMain w(nullptr, sitesFile);
    // Exactly one message, of the standard error kind.
    ASSERT_EQ(prompts.requests.size(), 1u);
    EXPECT_EQ(prompts.requests[0].kind, Prompts::Kind::StandardError);
    // The message says what was wrong and where the file as it was is kept.
    EXPECT_TRUE(prompts.requests[0].text.startsWith(expected.Error))
        << prompts.requests[0].text.toStdString();
    EXPECT_TRUE(prompts.requests[0].text.contains(sitesFile + ".damaged"))
        << prompts.requests[0].text.toStdString();
    // At least the two complete rows are kept; a part of the third may or may not be added.
    EXPECT_GE(w.sitesModel()->rowCount(), 2);
    EXPECT_EQ(rowUrls(w).mid(0, 2), (QStringList{"http://one.example/", "two.example"}));
    // The start-up steps after loading are left out: nothing is selected.
    EXPECT_EQ(w.selectedSiteRow(), -1);

    // Closing saves the rows read; the damaged file stays as it was under its own name.
    w.close();
    // The .damaged copy holds exactly the bytes that were in the file.
    QFile copy(sitesFile + ".damaged");
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), whole.left(whole.size() - 40));
    // The file written on close now loads without error.
    EXPECT_TRUE(LoadSites(sitesFile).ok());
}

// A site count damaged into a number larger than the file can hold: the complete sites
// load, and the message says what was wrong.
TEST_F(WindowTest, DamagedSiteCountLoadsTheSitesBeforeIt) {
    QByteArray data = SerializeSites(threeSites());
    // Overwrites the four bytes from 149 with 0x7FFFFFFF, lowest byte first: 0xFF at 149, 150 and
    // 151, and 0x7F at 152.
    for (int i = 0; i < 4; ++i)
        data[149 + i] = char((quint32(0x7FFFFFFF) >> (8 * i)) & 0xFF);
    {
        QFile f(sitesFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    TfrmMain w(nullptr, sitesFile);
    // All three sites load despite the damaged count.
    EXPECT_EQ(rowUrls(w), (QStringList{"http://one.example/", "two.example", "https://three.example/a b"}));
    ASSERT_EQ(prompts.requests.size(), 1u);
    // The message gives the bad count in decimal, 2147483647 being 0x7FFFFFFF, and the byte it was
    // read at.
    EXPECT_TRUE(prompts.requests[0].text.contains("the site count 2147483647 at byte 149"))
        << prompts.requests[0].text.toStdString();
}

TEST_F(WindowTest, TabChangeEnablesScanAndDownload) {
    SaveSites(sitesFile, threeSites());
    TfrmMain w(nullptr, sitesFile);
    // Shown so that focus can move, which the focusWidget check below needs.
    w.show();
    const struct {
        TfrmMain::Tab tab;
        bool scan;
        bool download;
    } cases[] = {
        {TfrmMain::TabLinksFound, false, true},   {TfrmMain::TabSites, true, false},
        {TfrmMain::TabDownloadList, false, true}, {TfrmMain::TabOptions, false, false},
        {TfrmMain::TabErrorLog, false, false},    {TfrmMain::TabSites, true, false},
    };
    // The tabs are visited in turn, Sites twice, so the states must be set on every change and not
    // only at start.
    for (const auto &c : cases) {
        w.pages()->setCurrentIndex(c.tab);
        EXPECT_EQ(enabled(w, "actScanSite"), c.scan) << "tab " << c.tab;
        EXPECT_EQ(enabled(w, "actDownload"), c.download) << "tab " << c.tab;
    }
    w.pages()->setCurrentIndex(TfrmMain::TabDownloadList);
    // Moving to the download list tab gives its editor the focus.
    EXPECT_EQ(w.focusWidget(), w.memoDownloadList());

    // With no sites the "Sites" tab leaves Scan Site off.
    w.setSitesRows({});
    // Leaving the tab and coming back makes the tab-change handling run with the empty list.
    w.pages()->setCurrentIndex(TfrmMain::TabOptions);
    w.pages()->setCurrentIndex(TfrmMain::TabSites);
    EXPECT_FALSE(enabled(w, "actScanSite"));
}

TEST_F(WindowTest, SiteSelectionEnablesScan) {
    SaveSites(sitesFile, threeSites());
    TfrmMain w(nullptr, sitesFile);
    // Turned off by hand, so that only the selection change can turn it back on.
    w.actions().actScanSite->setEnabled(false);
    w.selectSite(2);
    EXPECT_TRUE(enabled(w, "actScanSite"));
}

TEST_F(WindowTest, SitesPopupFollowsRowCount) {
    const char *names[] = {"actEditSite", "actDeleteSite", "actScanSite", "actBrowseSite"};
    TfrmMain w(nullptr, sitesFile);
    auto *menu = w.findChild<QMenu *>("mnuSites");
    ASSERT_NE(menu, nullptr);
    QStringList entries;
    for (QAction *a : menu->actions())
        entries << a->objectName();
    EXPECT_EQ(entries, (QStringList{"actEditSite", "actDeleteSite", "actScanSite", "actBrowseSite"}));

    // The menu's actions take their states when it is about to show; emitting the signal sets them
    // without opening the menu.
    emit menu->aboutToShow();
    for (const char *name : names)
        EXPECT_FALSE(enabled(w, name)) << name;

    // With three rows, all four menu actions come on.
    w.setSitesRows(threeSites());
    emit menu->aboutToShow();
    for (const char *name : names)
        EXPECT_TRUE(enabled(w, name)) << name;
}

TEST_F(WindowTest, DeleteAsksAndRemovesFocusedRowOnYesOnly) {
    SaveSites(sitesFile, threeSites());
    const QByteArray before = fileBytes();
    TfrmMain w(nullptr, sitesFile);
    w.selectSite(1);

    // The first question is answered No.
    prompts.answerYes = false;
    w.actions().actDeleteSite->trigger();
    ASSERT_EQ(prompts.requests.size(), 1u);
    EXPECT_EQ(prompts.requests[0].kind, Prompts::Kind::Question);
    EXPECT_EQ(prompts.requests[0].text, "Are you sure you want to delete this site?");
    // After No, all three rows remain.
    EXPECT_EQ(w.sitesModel()->rowCount(), 3);

    prompts.answerYes = true;
    w.actions().actDeleteSite->trigger();
    EXPECT_EQ(prompts.requests.size(), 2u);
    // After Yes, the focused second row is gone.
    EXPECT_EQ(rowUrls(w), (QStringList{"http://one.example/", "https://three.example/a b"}));
    // The next site takes the place of the deleted one.
    EXPECT_EQ(w.lstSites()->currentIndex().data().toString(), "https://three.example/a b");
    // A current row is left, so Scan Site stays on.
    EXPECT_TRUE(enabled(w, "actScanSite"));
    EXPECT_EQ(fileBytes(), before); // deleting does not write the file

    // Deleting the last sites disables Scan Site; closing then writes an empty list.
    w.actions().actDeleteSite->trigger();
    // Two more deletes, each answered Yes, empty the list.
    w.actions().actDeleteSite->trigger();
    EXPECT_EQ(w.sitesModel()->rowCount(), 0);
    EXPECT_FALSE(enabled(w, "actScanSite"));
    w.close();
    // Closing writes the file even for an empty list, 153 bytes long.
    EXPECT_EQ(fileBytes().size(), 153);
}

TEST_F(WindowTest, DeleteWithoutFocusedRowRemovesNothing) {
    SaveSites(sitesFile, threeSites());
    TfrmMain w(nullptr, sitesFile);
    // No row is current at all.
    w.lstSites()->setCurrentIndex(QModelIndex());
    w.actions().actDeleteSite->trigger();
    // The question is still asked once, yet no row is removed.
    EXPECT_EQ(prompts.requests.size(), 1u);
    EXPECT_EQ(w.sitesModel()->rowCount(), 3);
}

TEST_F(WindowTest, CloseRewritesSitesFileByteIdentical) {
    SaveSites(sitesFile, threeSites());
    const QByteArray before = fileBytes();
    {
        TfrmMain w(nullptr, sitesFile);
        w.show();
        // Removed while the window is open, so the file found afterwards can only be the one
        // written on exit.
        QFile::remove(sitesFile);
        w.actions().actExit->trigger();
        // Exit hides the window.
        EXPECT_FALSE(w.isVisible());
    }
    // Writing it again gives back exactly the bytes SaveSites wrote.
    EXPECT_EQ(fileBytes(), before);
    // Exit also marks the application as shutting down.
    EXPECT_TRUE(ApplicationShuttingDown());
}

TEST_F(WindowTest, CloseKeepsRowsAsSortedByHeader) {
    SaveSites(sitesFile, threeSites());
    TfrmMain w(nullptr, sitesFile);
    // Sorting happens on header clicks only; loading keeps the file's order.
    EXPECT_EQ(rowUrls(w).first(), "http://one.example/");
    // Sorts by URL in descending order; the saved file must follow the view's order.
    w.lstSites()->header()->setSortIndicator(0, Qt::DescendingOrder);
    w.close();
    const SitesLoadResult saved = LoadSites(sitesFile);
    ASSERT_TRUE(saved.ok());
    ASSERT_EQ(saved.Rows.size(), 3u);
    EXPECT_EQ(saved.Rows[0].Url, "two.example");
    EXPECT_EQ(saved.Rows[2].Url, "http://one.example/");
}

TEST_F(WindowTest, SigtermClosesWindowAndSavesSites) {
    SaveSites(sitesFile, threeSites());
    const QByteArray before = fileBytes();
    TfrmMain w(nullptr, sitesFile);
    // The handler closes the window; active() must be true, or the raised SIGTERM would end the
    // test process with its default action.
    StopSignals closer([&w] { w.close(); });
    ASSERT_TRUE(closer.active());
    w.show();
    QFile::remove(sitesFile);
    std::raise(SIGTERM);
    // Gives the close up to 100 rounds of event processing of at most 20 ms each, and stops as
    // soon as the window is hidden.
    for (int i = 0; i < 100 && w.isVisible(); ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(w.isVisible());
    // Once the window closes on SIGTERM, the file is back with the bytes it had.
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(WindowTest, ActionsHaveCaptionsAndInitialStates) {
    TfrmMain w(nullptr, sitesFile);
    const struct {
        const char *name;
        const char *caption;
        bool enabled;
    } actions[] = {
        {"actExit", "E&xit", true},
        {"actAbout", "&About", true},
        {"actHelpContents", "&Contents", true},
        {"actNewSite", "&New Site", true},
        {"actEditSite", "&Edit Site", true},
        {"actDeleteSite", "&Delete Site", true},
        {"actStopScan", "S&top Scan", false},
        {"actDownload", "&Download", false}, // turned off at start-up
        {"actStopDownload", "St&op Download", false},
        {"actBrowseSite", "&Browse Site", true},
        {"actBrowseLink", "&Browse Link", true},
        {"actFindSites", "Fin&d", true},
        {"actPrintSites", "&Print", true},
        {"actSaveSites", "Sa&ve", true},
        {"actFindLinks", "Fin&d", true},
        {"actSelectAll", "Select &All", true},
        {"actDeselectAll", "&Deselect All", true},
        {"actSelectBySearch", "Select &By Search", true},
        {"actSelectShown", "Sele&ct Shown", true},
        {"actDeselectShown", "Deselect Shown", true},
        {"actPrintLinks", "&Print", true},
        {"actSaveLinks", "Sa&ve", true},
        {"actFindDownloadList", "Fin&d", true},
        {"actOpenDownloadList", "&Open", true},
        {"actSaveDownloadList", "&Save", true},
    };
    // Captions include the & that marks each mnemonic letter.
    for (const auto &a : actions) {
        QAction *act = w.findChild<QAction *>(a.name);
        ASSERT_NE(act, nullptr) << a.name;
        EXPECT_EQ(act->text(), QString::fromUtf8(a.caption)) << a.name;
        EXPECT_EQ(act->isEnabled(), a.enabled) << a.name;
    }
    // Scan Site is checked separately, because whether it is on at start depends on the sites
    // loaded.
    ASSERT_NE(w.actions().actScanSite, nullptr);
    EXPECT_EQ(w.actions().actScanSite->text(), "&Scan Site");
    // Help Contents opens with F1.
    EXPECT_EQ(w.actions().actHelpContents->shortcut(), QKeySequence(Qt::Key_F1));
    // The toolbar's caption of Stop Download takes two lines; the menu's one.
    EXPECT_EQ(w.actions().actStopDownload->iconText(), "St&op \nDownload");
}

TEST_F(WindowTest, LayoutCarriesNamedControls) {
    TfrmMain w(nullptr, sitesFile);
    // The starting size is the first-run size for the screen the window is on.
    EXPECT_EQ(w.size(), TfrmMain::firstRunSize(w.screen()->availableGeometry().size()));

    QStringList tabs;
    for (int i = 0; i < w.pages()->count(); ++i)
        tabs << w.pages()->tabText(i);
    // Tab captions in their order.
    EXPECT_EQ(tabs, (QStringList{"Sites", "Links Found", "Download List", "Options", "Error Log"}));
    EXPECT_NE(w.findChild<QWidget *>("tabOptions"), nullptr);

    QTreeView *sites = w.lstSites();
    EXPECT_EQ(sites->objectName(), "lstSites");
    EXPECT_EQ(sites->model(), w.sitesModel());
    EXPECT_EQ(sites->model()->headerData(0, Qt::Horizontal).toString(), "URL");
    EXPECT_EQ(sites->model()->headerData(1, Qt::Horizontal).toString(), "Output Folder");
    EXPECT_EQ(sites->model()->headerData(2, Qt::Horizontal).toString(), "Settings");
    EXPECT_EQ(sites->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_FALSE(sites->rootIsDecorated());
    // The output folder column is 200 pixels wide and the settings column is hidden.
    EXPECT_EQ(sites->columnWidth(1), 200);
    EXPECT_TRUE(sites->isColumnHidden(2));
    EXPECT_EQ(sites->header()->sectionResizeMode(0), QHeaderView::Stretch); // the URL takes the room
    EXPECT_EQ(sites->selectionMode(), QAbstractItemView::SingleSelection);
    // Header clicks sort the list.
    EXPECT_TRUE(sites->header()->sectionsClickable());

    QTreeView *links = w.findChild<QTreeView *>("lstLinks");
    ASSERT_EQ(links, w.lstLinks());
    EXPECT_EQ(links->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_FALSE(links->rootIsDecorated());

    for (const char *name : {"txtSearchSites", "txtSearchLinks", "txtSearchList", "txtProxyIP",
                             "txtProxyPort", "txtUserName", "txtPassword", "txtOutputFolder"})
        EXPECT_NE(w.findChild<QLineEdit *>(name), nullptr) << name;
    for (const char *name : {"memoDownloadList", "memoErrorlog"}) {
        auto *pane = w.findChild<QPlainTextEdit *>(name);
        ASSERT_NE(pane, nullptr) << name;
        // No wrapping, so long lines scroll sideways.
        EXPECT_EQ(pane->lineWrapMode(), QPlainTextEdit::NoWrap);
        // The system's fixed-pitch font, as the user sees it: drawn with even widths
        // wherever the machine has such a font at all (some declare no fixed pitch to
        // fontconfig, and a machine may have none, so neither flag nor font is assumed).
        const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        EXPECT_EQ(pane->font().family(), fixed.family()) << name;
        const auto evenWidths = [](const QFont &Font) {
            const QFontMetrics metrics(Font);
            return metrics.horizontalAdvance(QLatin1Char('i')) == metrics.horizontalAdvance(QLatin1Char('M'));
        };
        // The pane's font is asked for equal widths of i and M only where the system's fixed font
        // itself draws them so.
        if (evenWidths(fixed))
            EXPECT_TRUE(evenWidths(pane->font())) << name;
        // Each pane keeps undo and redo.
        EXPECT_TRUE(pane->isUndoRedoEnabled());
    }
    // The label shows its prefix with no site after it.
    EXPECT_EQ(w.findChild<QLabel *>("lblLinkSiteName")->text(), "Links from: ");
    EXPECT_NE(w.findChild<QCheckBox *>("chkGetSize"), nullptr);
    EXPECT_NE(w.findChild<QSpinBox *>("spinTimeout"), nullptr);
    EXPECT_NE(w.findChild<QMenu *>("mnuLinks"), nullptr);
    // The scanning engine is a named child of the window.
    EXPECT_NE(w.findChild<THttpScan *>("Scan1"), nullptr);

    // Bottom-panel buttons run their actions and follow their enabled state.
    auto *find = w.findChild<QPushButton *>("cmdFindSites");
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(find->text(), "Fin&d");
    // Turning the action off turns off the button bound to it.
    w.actions().actFindSites->setEnabled(false);
    EXPECT_FALSE(find->isEnabled());

    // Five large toolbar buttons, picture above caption, never without a picture.
    auto *bar = w.findChild<QToolBar *>("ToolBar1");
    ASSERT_NE(bar, nullptr);
    QStringList bound;
    for (QToolButton *b : bar->findChildren<QToolButton *>(QString(), Qt::FindDirectChildrenOnly)) {
        // Buttons without an action are skipped, so only the action buttons are counted.
        if (!b->defaultAction())
            continue;
        bound << b->defaultAction()->objectName();
        EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        // Each button is fixed at 73 by 55 pixels.
        EXPECT_EQ(b->size(), QSize(73, 55));
        // Each icon gives a non-null 24 by 24 pixmap.
        EXPECT_FALSE(b->icon().pixmap(24, 24).isNull());
    }
    // The toolbar's buttons, in order.
    EXPECT_EQ(bound,
              (QStringList{"actNewSite", "actScanSite", "actStopScan", "actDownload", "actStopDownload"}));

    // Two status panels, hidden while they have nothing to say.
    auto *panel0 = w.findChild<QLabel *>("StatusPanel0");
    auto *panel1 = w.findChild<QLabel *>("StatusPanel1");
    ASSERT_TRUE(panel0 && panel1);
    EXPECT_FALSE(w.statusBar()->isSizeGripEnabled());
    // Each panel takes its text as given, leading blanks included.
    w.statusText(0, "  Scanning");
    w.statusText(1, " Downloading x");
    EXPECT_EQ(panel0->text(), "  Scanning");
    // statusText with only an index reads a panel's text back.
    EXPECT_EQ(w.statusText(1), " Downloading x");
}

TEST_F(WindowTest, StatusPanelsFitTheirTextsWithoutWideningTheWindow) {
    TfrmMain w(nullptr, sitesFile);
    w.resize(900, 500);
    w.show();
    QApplication::processEvents();
    auto *panel0 = w.findChild<QLabel *>("StatusPanel0");
    auto *panel1 = w.findChild<QLabel *>("StatusPanel1");
    // Both panels are hidden while empty.
    EXPECT_FALSE(panel0->isVisible());
    EXPECT_FALSE(panel1->isVisible());

    // A text longer than a fixed 210-pixel panel is shown whole.
    const QString scan = QStringLiteral("  123456 links found, 98765 pages in queue");
    w.statusText(0, scan);
    w.statusText(1, QStringLiteral(" Downloading 12 of 40"));
    QApplication::processEvents();
    EXPECT_TRUE(panel0->isVisible());
    // The panel widens enough to show the whole text.
    EXPECT_GE(panel0->contentsRect().width(), panel0->fontMetrics().horizontalAdvance(scan));
    // Panel 1 still starts within the first 600 pixels of the 900-pixel window.
    EXPECT_LT(panel1->x(), 600);

    // A very long text is cut; the window keeps its width.
    w.statusText(1, QString(" Downloading ") + QString(400, u'x'));
    QApplication::processEvents();
    // A 400-character text is cut, and the window keeps its width.
    EXPECT_EQ(w.width(), 900);
    w.statusText(0, QString());
    QApplication::processEvents();
    // Emptying the text hides the panel again.
    EXPECT_FALSE(panel0->isVisible());

    w.showStatusMessage(QStringLiteral("\"abc\" not found"));
    EXPECT_EQ(w.statusMessage(), "\"abc\" not found");
    // Messages show in a label of their own, separate from the two panels.
    EXPECT_TRUE(w.findChild<QLabel *>("StatusMessage")->isVisible());
}

TEST(WindowSize, FirstRunTakesAboutTwoThirdsOfTheScreen) {
    const struct {
        QSize available;
        QSize expected;
    } cases[] = {
        {{1280, 770}, {853, 513}},   // a laptop: two thirds
        {{1920, 1050}, {1280, 700}}, // full HD
        {{800, 570}, {695, 498}},    // small: never below the designed size...
        {{640, 450}, {640, 450}},    // ...unless the screen is smaller still
    };
    // Two thirds are rounded down: 1280 × 2 / 3 gives 853 and 770 × 2 / 3 gives 513. At 800 by
    // 570, two thirds would be 533 by 380, below 695 by 498, so 695 by 498 is returned. At 640 by
    // 450 even that does not fit, and the screen's own size comes back.
    for (const auto &c : cases)
        EXPECT_EQ(TfrmMain::firstRunSize(c.available), c.expected) << c.available.width();
}

TEST_F(WindowTest, LinksColumnsGiveTheUrlTheRoom) {
    TfrmMain w(nullptr, sitesFile);
    ASSERT_NE(w.lstLinks()->model(), nullptr);
    QHeaderView *header = w.lstLinks()->header();
    // The links model is already in place at construction, with four columns.
    ASSERT_EQ(header->count(), 4);
    EXPECT_EQ(header->sectionResizeMode(0), QHeaderView::Stretch);
    for (int column = 1; column < 4; ++column) // type, size and download state: widths of their own
        EXPECT_EQ(header->sectionResizeMode(column), QHeaderView::Interactive) << column;
    // The window is made wide, shown and switched to the links tab, so the header is laid out
    // before any widths are read.
    w.resize(1400, 700);
    w.show();
    w.pages()->setCurrentIndex(TfrmMain::TabLinksFound);
    QApplication::processEvents();
    // The URL has every pixel the other columns leave.
    int others = 0;
    for (int column = 1; column < 4; ++column)
        others += header->sectionSize(column);
    // The URL column's width is the viewport's width less the other three sections, with nothing
    // left spare.
    EXPECT_EQ(w.lstLinks()->columnWidth(0), w.lstLinks()->viewport()->width() - others);
    EXPECT_GT(w.lstLinks()->columnWidth(0), 700);
}

TEST_F(WindowTest, ErrorLogStartsAtTheLeft) {
    TfrmMain w(nullptr, sitesFile);
    w.show();
    w.pages()->setCurrentIndex(TfrmMain::TabErrorLog);
    QApplication::processEvents();
    QPlainTextEdit *log = w.memoErrorlog();
    for (int i = 0; i < 5; ++i)
        log->appendPlainText(QStringLiteral("Error downloading http://h/") + QString(300, u'a'));
    QApplication::processEvents();
    EXPECT_GT(log->horizontalScrollBar()->maximum(), 0);
    // Appending leaves the view at the left.
    EXPECT_EQ(log->horizontalScrollBar()->value(), 0);
    // Scrolled right by hand, then the tab is left and entered again; the pane must be back at the
    // left.
    log->horizontalScrollBar()->setValue(50);
    w.pages()->setCurrentIndex(TfrmMain::TabSites);
    w.pages()->setCurrentIndex(TfrmMain::TabErrorLog);
    EXPECT_EQ(log->horizontalScrollBar()->value(), 0);
}

TEST_F(WindowTest, EngineGetsWindowConfiguration) {
    TfrmMain w(nullptr, sitesFile);
    THttpScan &scan = w.Scan1();
    // The user agent string the engine is set to send.
    EXPECT_EQ(scan.Agent(), "Mozilla/4.0 (compatible; MSIE 5.0; Windows NT; DigExt)");
    EXPECT_TRUE(scan.AllowRedirect());
    EXPECT_EQ(scan.ConcurrentDownloads(), 6);
    EXPECT_EQ(scan.DepthSearchLevel(), 3);
    EXPECT_EQ(scan.MaxQueueSize(), 1000000);
    EXPECT_EQ(scan.Retries(), 3);
    EXPECT_EQ(scan.TimeOut(), 30);
    // The proxy setting is left at its default.
    EXPECT_EQ(scan.ProxyType(), PROXY_DEFAULT);
    EXPECT_FALSE(scan.SeekRobotsTxt());
    EXPECT_FALSE(scan.LogsEnabled());
    EXPECT_FALSE(scan.TypeFilterEnabled());
    EXPECT_EQ(scan.LinkReport(), reportAllLinks);
    EXPECT_EQ(scan.LinkScan(), scanAllLinks);
    // The scan counters start at zero.
    EXPECT_EQ(w.scanStatus().linksFound(), 0);
    EXPECT_EQ(w.scanStatus().pagesInQueue(), 0);
    EXPECT_EQ(w.scanStatus().errors(), 0);

    // The engine's own messages reach the user as error boxes.
    ASSERT_TRUE(scan.MessageFunction);
    scan.MessageFunction("no URL specified");
    ASSERT_EQ(prompts.requests.size(), 1u);
    EXPECT_EQ(prompts.requests[0].kind, Prompts::Kind::Error);
    // The engine's text reaches the error box unchanged.
    EXPECT_EQ(prompts.requests[0].text, "no URL specified");
}

TEST_F(WindowTest, AboutBoxShowsNameVersionAndLinks) {
    TfrmMain w(nullptr, sitesFile);
    TfrmAbout about(&w);
    EXPECT_EQ(about.windowTitle(), "About");
    // The About box has a fixed size of 298 by 168.
    EXPECT_EQ(about.size(), QSize(298, 168));
    EXPECT_EQ(about.findChild<QLabel *>("lblTitle")->text(), "Linkharbor");
    EXPECT_EQ(about.findChild<QLabel *>("lblVersion")->text(), "Version 1.17");
    EXPECT_FALSE(about.findChild<QLabel *>("lblAuthor")->text().isEmpty());
    QLabel *site = about.findChild<QLabel *>("lblWebSite");
    // The web-site label links to the local help file.
    EXPECT_EQ(site->property("linkTarget").toUrl(), QUrl::fromLocalFile(TfrmMain::helpFile()));
    EXPECT_TRUE(about.findChild<QLabel *>("lblEmail")->isHidden()); // no address configured
    auto *ok = about.findChild<QPushButton *>("cmdOK");
    ASSERT_NE(ok, nullptr);
    // OK is the default button.
    EXPECT_TRUE(ok->isDefault());
    about.show();
    ok->click();
    EXPECT_FALSE(about.isVisible());
    // Clicking OK hides the dialog and accepts it.
    EXPECT_EQ(about.result(), QDialog::Accepted);
}
