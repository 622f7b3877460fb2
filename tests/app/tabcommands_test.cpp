// The keyboard: standard shortcuts, shown in the menus, reaching the right command on
// the right tab, and never taking a key from a text box that needs it.
#include "apptestsupport.h"

#include "app/linksfilter.h"
#include "app/linksmodel.h"
#include "app/mainform.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

namespace {

// Fixture for the keyboard tests: it saves three sites to the sites file, opens the main window on
// that file and waits until the window is active, because key clicks only reach shortcuts in an
// active window.
class KeyboardTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        SaveSites(sitesFile, threeSites());
        window = std::make_unique<TfrmMain>(nullptr, sitesFile);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override {
        // The window is destroyed here, before the members are, so no lambda connected by
        // countInsteadOfRunning can outlive the counter it increments; by default the members
        // would go in reverse order, freeing counts first.
        window.reset();
        WindowTest::TearDown();
    }
    // Counts the triggers of an action instead of running it (its dialogs are modal).
    int *countInsteadOfRunning(const char *name) {
        QAction *act = window->findChild<QAction *>(name);
        // Removing every receiver of triggered drops the action's own handler, so only the counter
        // below reacts to the key.
        QObject::disconnect(act, &QAction::triggered, nullptr, nullptr);
        // The counter lives on the heap and is owned by counts, so the pointer handed back stays
        // valid even when the vector grows; the window is the lambda's context, so the connection
        // ends with the window.
        auto *count = new int(0);
        counts.emplace_back(count);
        QObject::connect(act, &QAction::triggered, window.get(), [count] { ++*count; });
        return count;
    }
    // Looks a widget up by object name anywhere below the window, returning null if none of that
    // type has the name.
    template <class T> T *child(const char *name) { return window->findChild<T *>(QLatin1String(name)); }

    std::unique_ptr<TfrmMain> window;
    std::vector<std::unique_ptr<int>> counts;
};

} // namespace

// Each listed action must exist, carry exactly the standard key and sit in a menu, because a menu
// entry is where its shortcut is displayed.
TEST_F(KeyboardTest, ShortcutsAreStandardAndShownInTheMenus) {
    const struct {
        const char *action;
        QKeySequence key;
    } cases[] = {
        {"actNewSite", QKeySequence(Qt::CTRL | Qt::Key_N)},
        {"actEditSite", QKeySequence(Qt::CTRL | Qt::Key_E)},
        {"actDeleteSite", QKeySequence(Qt::Key_Delete)},
        {"actScanSite", QKeySequence(Qt::Key_F5)},
        {"actStopScan", QKeySequence(Qt::Key_Escape)},
        {"actDownload", QKeySequence(Qt::CTRL | Qt::Key_D)},
        {"actFind", QKeySequence(Qt::CTRL | Qt::Key_F)},
        {"actFindNext", QKeySequence(Qt::Key_F3)},
        {"actSelectAll", QKeySequence(Qt::CTRL | Qt::Key_A)},
        {"actSave", QKeySequence(Qt::CTRL | Qt::Key_S)},
        {"actOpen", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {"actPrint", QKeySequence(Qt::CTRL | Qt::Key_P)},
        {"actExit", QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {"actHelpContents", QKeySequence(Qt::Key_F1)},
    };
    // Only the actions of the menu bar's direct menus are gathered, so an action reachable only
    // through a nested submenu would count as missing.
    QList<QAction *> inMenus;
    for (QAction *menu : window->menuBar()->actions())
        if (menu->menu())
            inMenus += menu->menu()->actions();
    for (const auto &c : cases) {
        QAction *act = window->findChild<QAction *>(c.action);
        ASSERT_NE(act, nullptr) << c.action;
        EXPECT_EQ(act->shortcut(), c.key) << c.action;
        EXPECT_TRUE(inMenus.contains(act)) << c.action << " is in no menu, so its key is shown nowhere";
    }
}

// The fixture saved three sites, so one confirmed deletion leaves two rows; the prompt list
// records each confirmation asked for.
TEST_F(KeyboardTest, DeleteRemovesASiteOnlyFromTheList) {
    QTreeView *sites = window->lstSites();
    sites->setFocus();
    QTest::keyClick(sites, Qt::Key_Delete);
    ASSERT_EQ(prompts.requests.size(), 1u);
    EXPECT_EQ(prompts.requests[0].text, "Are you sure you want to delete this site?");
    EXPECT_EQ(sites->model()->rowCount(), 2);

    // In the search box Delete edits the text.
    auto *search = child<QLineEdit>("txtSearchSites");
    // With the cursor at position 0, Delete removes the character after it: "abc" becomes "bc",
    // and no second prompt or row loss may follow.
    search->setFocus();
    search->setText("abc");
    search->setCursorPosition(0);
    QTest::keyClick(search, Qt::Key_Delete);
    EXPECT_EQ(search->text(), "bc");
    EXPECT_EQ(prompts.requests.size(), 1u);
    EXPECT_EQ(sites->model()->rowCount(), 2);
}

// Return, keypad Enter, a double-click on row 1 and Ctrl+E typed in the search box each trigger
// the edit action once, so the count is 4; Ctrl+E still works while a text box has focus.
TEST_F(KeyboardTest, EnterDoubleClickAndCtrlEEditTheSelectedSite) {
    int *edits = countInsteadOfRunning("actEditSite");
    QTreeView *sites = window->lstSites();
    sites->setFocus();
    QTest::keyClick(sites, Qt::Key_Return);
    QTest::keyClick(sites, Qt::Key_Enter);
    emit sites->doubleClicked(sites->model()->index(1, 0));
    QTest::keyClick(child<QLineEdit>("txtSearchSites"), Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(*edits, 4);

    // Enter in the search box finds instead.
    auto *search = child<QLineEdit>("txtSearchSites");
    search->setText("three");
    // Return here runs the site search instead: the count stays 4 and the current row moves to the
    // third site, row 2.
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_EQ(*edits, 4);
    EXPECT_EQ(sites->currentIndex().row(), 2);
}

// Ctrl+F on the site list moves focus to its search box.
TEST_F(KeyboardTest, FindKeysWorkOnTheCurrentTab) {
    QTreeView *sites = window->lstSites();
    sites->setFocus();
    QTest::keyClick(sites, Qt::Key_F, Qt::ControlModifier);
    auto *search = child<QLineEdit>("txtSearchSites");
    EXPECT_TRUE(search->hasFocus());
    search->setText("EXAMPLE");
    QList<int> rows;
    for (int i = 0; i < 4; ++i) {
        // Each F3 searches from the row after the current one, ignores case and wraps at the end,
        // giving rows 1, 2, 0, 1 from a start on row 0.
        QTest::keyClick(search, Qt::Key_F3);
        rows << sites->currentIndex().row();
    }
    EXPECT_EQ(rows, (QList<int>{1, 2, 0, 1})); // from after the first row, ignoring case, wrapping

    // On the Download List Ctrl+F goes to that tab's box; F3 finds in the text.
    window->pages()->setCurrentIndex(TfrmMain::TabDownloadList);
    QPlainTextEdit *list = window->memoDownloadList();
    list->setPlainText("http://a/one.zip\nhttp://b/two.zip");
    QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
    auto *listSearch = child<QLineEdit>("txtSearchList");
    EXPECT_TRUE(listSearch->hasFocus());
    listSearch->setText("TWO");
    QTest::keyClick(listSearch, Qt::Key_F3);
    EXPECT_EQ(list->textCursor().selectedText(), "two");

    // Tabs without a list have nothing to find, save or print.
    window->pages()->setCurrentIndex(TfrmMain::TabOptions);
    // These actions depend on the current tab: disabled on Options, while save and print come back
    // on Links Found.
    for (const char *name : {"actFind", "actFindNext", "actSave", "actPrint"})
        EXPECT_FALSE(window->findChild<QAction *>(name)->isEnabled()) << name;
    window->pages()->setCurrentIndex(TfrmMain::TabLinksFound);
    EXPECT_TRUE(window->actions().actSave->isEnabled());
    EXPECT_TRUE(window->actions().actPrint->isEnabled());
}

// Ctrl+A on the links list checks every link rather than only selecting rows; flush makes the
// added links appear in the model before the key is sent.
TEST_F(KeyboardTest, CtrlAChecksEveryLinkButSelectsTextInABox) {
    auto *links = linksModelOf(*window->lstLinks());
    ASSERT_NE(links, nullptr);
    links->addLink("http://h/a.zip", QString(), QStringLiteral("           0"), 0);
    links->addLink("http://h/b.zip", QString(), QStringLiteral("           0"), 0);
    links->flush();
    window->pages()->setCurrentIndex(TfrmMain::TabLinksFound);
    window->lstLinks()->setFocus();
    QTest::keyClick(window->lstLinks(), Qt::Key_A, Qt::ControlModifier);
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ(links->index(row, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked) << row;

    // After deselecting, Ctrl+A inside the search box must only select the box's text and leave
    // the first link unchecked.
    window->actions().actDeselectAll->trigger();
    auto *search = child<QLineEdit>("txtSearchLinks");
    search->setText("zip");
    search->setFocus();
    QTest::keyClick(search, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(search->selectedText(), "zip");
    EXPECT_EQ(links->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
}

// The save and open actions are replaced by counters, so no file dialog opens and only the routing
// is checked.
TEST_F(KeyboardTest, SaveGoesToTheCurrentTabsListAndOpenToTheDownloadList) {
    int *saveSites = countInsteadOfRunning("actSaveSites");
    int *saveLinks = countInsteadOfRunning("actSaveLinks");
    int *openList = countInsteadOfRunning("actOpenDownloadList");
    // Ctrl+S saves the list of the tab in use: the sites on the first press, the links after
    // switching tabs.
    QTest::keyClick(window->lstSites(), Qt::Key_S, Qt::ControlModifier);
    window->pages()->setCurrentIndex(TfrmMain::TabLinksFound);
    QTest::keyClick(window->lstLinks(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(*saveSites, 1);
    EXPECT_EQ(*saveLinks, 1);
    QTest::keyClick(window->lstLinks(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(*openList, 1);
    // The switch to the Download List happens even though actOpenDownloadList's own handlers were
    // disconnected, so it comes from how Ctrl+O is routed.
    EXPECT_EQ(window->pages()->currentIndex(), TfrmMain::TabDownloadList);
}
