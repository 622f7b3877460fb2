/*
 * Drives the main window's list tools through its actions: Find in each tab, Select All and
 * Deselect All, Select By Search, saving and opening lists as text files, print preview, and
 * opening the selected site or link in a browser. Each test builds a fresh TfrmMain over a sites
 * file in a temporary folder, triggers QActions from MainActions, and reads the results back from
 * the links model, the views' selection, the download list editor and the status bar. For the
 * fixture's lifetime, PromptLog replaces the Prompts handler, so file dialogs are answered with a
 * preset path and every message is recorded instead of shown. A last test checks the line helpers
 * directly.
 */
#include "app/linksfilter.h"
#include "app/linksmodel.h"
#include "app/listtools.h"
#include "app/mainform.h"
#include "app/prompts.h"
#include "app/selectsearch.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Records every prompt and answers file dialogs with a preset path.
struct PromptLog {
    // Every request in the order it was made, dialogs and messages alike.
    QList<Prompts::Request> requests;
    // The path every request is answered with; the tests clear it to stand for a cancelled dialog.
    QString answerPath;

    PromptLog() {
        // The lambda captures this, so the log must stay alive as long as this handler is
        // installed.
        Prompts::setHandler([this](const Prompts::Request &r) {
            requests.append(r);
            // Only the path is set; the answer's other fields keep their defaults.
            Prompts::Answer a;
            a.path = answerPath;
            return a;
        });
    }
    // Installs an empty function in place of the lambda, so that nothing is left pointing at this
    // log once it is gone.
    ~PromptLog() { Prompts::setHandler({}); }
    // Texts of the requests of one kind, in order; used to count error messages and read them.
    QStringList texts(Prompts::Kind kind) const {
        QStringList out;
        for (const auto &r : requests)
            if (r.kind == kind)
                out.append(r.text);
        return out;
    }
};

// Gives the file's contents, or the text <missing> when it cannot be opened, so a missing file
// fails an equality check with a readable value instead of looking empty.
QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &data) {
    QFile f(path);
    // A fatal assertion in a void helper leaves only this helper, not the test that called it.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

class ListToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The sites file lives in the temporary folder, so each test starts with a file of its
        // own.
        window = std::make_unique<TfrmMain>(nullptr, dir.filePath("sites.dat"));
        // The links model is looked up through the view; a null result stops the test before the
        // model is used.
        links = linksModelOf(*window->lstLinks());
        ASSERT_NE(links, nullptr);
    }

    // Adds each URL with an empty second argument, a blank-padded zero text and 0, then calls
    // flush() so that rowCount and checks() see every link; a test that needs a link still waiting
    // calls addLink without flushing.
    void addLinks(const QStringList &urls) {
        for (const QString &u : urls)
            links->addLink(u, QString(), QStringLiteral("           0"), 0);
        links->flush();
    }
    // Replaces the sites list with one row per URL, all with the same output folder, then clears
    // the selection so the find tests start with nothing selected.
    void setSites(const QStringList &urls) {
        std::vector<SiteRow> rows;
        for (const QString &u : urls)
            rows.push_back({u, QStringLiteral("/tmp/out"), QString(), {}});
        window->setSitesRows(rows);
        window->lstSites()->clearSelection();
    }
    // The check state in column 0 of each row; true only for Qt::Checked.
    QList<bool> checks() const {
        QList<bool> out;
        for (int r = 0; r < links->rowCount(); ++r)
            out.append(links->index(r, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked);
        return out;
    }
    // Takes a pointer to a MainActions member, so a test names an action as
    // &MainActions::actFindLinks and triggers this window's instance of it.
    void trigger(QAction *MainActions::*action) { (window->actions().*action)->trigger(); }
    // Finds the window's child widget with this object name; null if there is none.
    template <class T> T *child(const char *name) { return window->findChild<T *>(QLatin1String(name)); }
    // The first selected row of the links list, or -1 when no row is selected.
    int selectedLink() const {
        const auto rows = window->lstLinks()->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    }

    QTemporaryDir dir;
    // Declared after dir and before window, so the log is built before the window and destroyed
    // after it, and prompts raised while the window is built or destroyed are still recorded.
    PromptLog prompts;
    std::unique_ptr<TfrmMain> window;
    LinksModel *links = nullptr;
};

TEST_F(ListToolsTest, FindInLinksIgnoresCaseWrapsAndReportsInTheStatusBar) {
    // Rows 0, 1 and 3 contain "abc" in some case; row 2 does not.
    addLinks({"http://h/ABC.zip", "http://h/abc.zip", "http://h/x.zip", "http://h/aBc.pdf"});
    child<QLineEdit>("txtSearchLinks")->setText(QStringLiteral("  abc  ")); // blanks trimmed

    QList<int> rows;
    QStringList notes;
    // Four finds over three matching rows, so the fourth must wrap.
    for (int i = 0; i < 4; ++i) {
        trigger(&MainActions::actFindLinks);
        rows << selectedLink();
        notes << window->statusMessage();
    }
    // From the row after the selection down, then on from the top.
    EXPECT_EQ(rows, (QList<int>{0, 1, 3, 0}));
    // Only the find that wraps leaves a note; the others leave the status message empty.
    EXPECT_EQ(notes, (QStringList{"", "", "", "Search continued from the top"}));

    // A miss keeps the selection and says so in the status bar, never in a box.
    child<QLineEdit>("txtSearchLinks")->setText(QStringLiteral("nothing"));
    trigger(&MainActions::actFindLinks);
    // The selection stays on row 0, where the wrapping find left it.
    EXPECT_EQ(selectedLink(), 0);
    EXPECT_EQ(window->statusMessage(), "\"nothing\" not found");
    // No find raised a prompt of any kind.
    EXPECT_TRUE(prompts.requests.isEmpty());
}

TEST_F(ListToolsTest, FindInSitesStartsAtTheFirstRowWithoutASelection) {
    setSites({"http://one/", "http://two/", "http://three/"});
    child<QLineEdit>("txtSearchSites")->setText(QStringLiteral("t"));
    trigger(&MainActions::actFindSites);
    // "http" itself contains a "t", so every row matches and the first one is chosen.
    EXPECT_EQ(window->lstSites()->currentIndex().row(), 0); // "http" has a t
    child<QLineEdit>("txtSearchSites")->setText(QStringLiteral("th"));
    trigger(&MainActions::actFindSites);
    // Row 0 is now current; neither it nor row 1 contains "th", so the find lands on row 2.
    EXPECT_EQ(window->lstSites()->currentIndex().row(), 2);
    EXPECT_TRUE(prompts.requests.isEmpty());
}

TEST_F(ListToolsTest, FindIsEnabledByNonBlankSearchText) {
    QAction *findSites = window->actions().actFindSites;
    QAction *findLinks = window->actions().actFindLinks;
    QAction *findList = window->actions().actFindDownloadList;
    EXPECT_TRUE(findSites->isEnabled());
    child<QLineEdit>("txtSearchSites")->setText(QStringLiteral("   "));
    // Blanks alone count as empty, and Find turns off.
    EXPECT_FALSE(findSites->isEnabled());
    child<QLineEdit>("txtSearchSites")->setText(QStringLiteral(" a "));
    EXPECT_TRUE(findSites->isEnabled());
    child<QLineEdit>("txtSearchLinks")->setText(QStringLiteral("x"));
    // Typing into the links box and then clearing it turns off only that tab's Find; the sites
    // Find keeps its state.
    child<QLineEdit>("txtSearchLinks")->setText(QString());
    EXPECT_FALSE(findLinks->isEnabled());
    EXPECT_TRUE(findSites->isEnabled());
    child<QLineEdit>("txtSearchList")->setText(QString());
    // The download list's Find stays enabled with an empty box, unlike the other two.
    EXPECT_TRUE(findList->isEnabled());
}

TEST_F(ListToolsTest, FindInTheDownloadListGoesFromTheCaretLineIgnoringCaseAndWraps) {
    auto *memo = window->memoDownloadList();
    memo->setPlainText(QStringLiteral("http://a/Zip1 zip2\nhttp://b/none\nhttp://c/ZIP3"));
    QTextCursor cursor = memo->textCursor();
    cursor.setPosition(0);
    memo->setTextCursor(cursor);
    child<QLineEdit>("txtSearchList")->setText(QStringLiteral("zip"));

    QStringList found;
    for (int i = 0; i < 4; ++i) {
        trigger(&MainActions::actFindDownloadList);
        found.append(memo->textCursor().selectedText() + "@" +
                     QString::number(memo->textCursor().selectionStart()) + " " + window->statusMessage());
    }
    // The fourth find wraps back to 9 and says so in the status message.
    EXPECT_EQ(found, (QStringList{"Zip@9 ", "zip@14 ", "ZIP@42 ", "Zip@9 Search continued from the top"}));

    // The caret on the second line: the next match is below it.
    cursor.setPosition(memo->document()->findBlockByNumber(1).position());
    memo->setTextCursor(cursor);
    trigger(&MainActions::actFindDownloadList);
    // From the second line's start, position 19, the next match is the one on the third line, at
    // 42.
    EXPECT_EQ(memo->textCursor().selectionStart(), 42);

    // A miss clears the selection and says so in the status bar.
    child<QLineEdit>("txtSearchList")->setText(QStringLiteral("rar"));
    trigger(&MainActions::actFindDownloadList);
    // A miss leaves no selection behind, unlike a miss in the links list, which keeps it.
    EXPECT_FALSE(memo->textCursor().hasSelection());
    EXPECT_EQ(window->statusMessage(), "\"rar\" not found");
    EXPECT_TRUE(prompts.requests.isEmpty());

    // An empty search text changes nothing.
    trigger(&MainActions::actFindDownloadList);
    // Selects "Zip" at 9 to 12 by hand and then empties the box; the find that follows must leave
    // that selection alone.
    cursor.setPosition(9);
    cursor.setPosition(12, QTextCursor::KeepAnchor);
    memo->setTextCursor(cursor);
    child<QLineEdit>("txtSearchList")->setText(QString());
    trigger(&MainActions::actFindDownloadList);
    EXPECT_EQ(memo->textCursor().selectedText(), QStringLiteral("Zip"));
}

TEST_F(ListToolsTest, SelectAllAndDeselectAll) {
    addLinks({"http://h/a.zip", "http://h/b.zip"});
    // Every row gets checked, then every row gets cleared.
    trigger(&MainActions::actSelectAll);
    EXPECT_EQ(checks(), (QList<bool>{true, true}));
    trigger(&MainActions::actDeselectAll);
    EXPECT_EQ(checks(), (QList<bool>{false, false}));
}

// A link reported a moment ago still waits for its batched hand-over to the view; Select
// All must check it too.
TEST_F(ListToolsTest, SelectAllTakesInLinksThatAreStillWaitingForTheView) {
    addLinks({"http://h/a.zip"});
    // Added without flush(), so it is still waiting, as the assertion confirms.
    links->addLink(QStringLiteral("http://h/late.zip"), QString(), QStringLiteral("           0"), 0);
    ASSERT_EQ(links->pendingCount(), 1);
    trigger(&MainActions::actSelectAll);
    // The late link shows up as a second row, and it is checked as well.
    EXPECT_EQ(checks(), (QList<bool>{true, true}));
}

TEST_F(ListToolsTest, SelectBySearchFoldsOnlyAsciiLettersAndKeepsOtherChecks) {
    addLinks({"http://h/ABC.zip", "http://h/x.zip", "http://h/ÉTÉ.zip", "http://h/abc.pdf"});
    // The search dialog already exists as a child of the window and is kept between uses, which is
    // why it remembers its text.
    TfrmSelectSearch *dialog = window->findChild<TfrmSelectSearch *>();
    ASSERT_NE(dialog, nullptr);
    // Queues the answer before the action opens the dialog: the zero-delay timer fires inside the
    // event loop the action is waiting in, fills the search box and clicks the named button; text
    // and button must outlive the call, which holds for the string literals passed here.
    auto answer = [dialog](const char *text, const char *button) {
        QTimer::singleShot(0, dialog, [dialog, text, button] {
            dialog->findChild<QLineEdit *>(QStringLiteral("txtSearch"))->setText(QString::fromUtf8(text));
            dialog->findChild<QPushButton *>(QLatin1String(button))->click();
        });
    };

    answer("abc", "cmdSelect");
    trigger(&MainActions::actSelectBySearch);
    // "abc" matches "ABC" and "abc.pdf"; "ÉTÉ" and "x" do not.
    EXPECT_EQ(checks(), (QList<bool>{true, false, false, true}));
    // SelectFlag tells which of Select and Deselect was clicked last.
    EXPECT_TRUE(dialog->SelectFlag());

    answer("été", "cmdSelect"); // é is not folded to É
    trigger(&MainActions::actSelectBySearch);
    // Only ASCII letters are folded, so "été" misses "ÉTÉ" and no check changes.
    EXPECT_EQ(checks(), (QList<bool>{true, false, false, true}));

    answer(".PDF", "cmdDeselect");
    trigger(&MainActions::actSelectBySearch);
    // Folded, ".PDF" matches only the last row, which is unchecked; the other rows keep their
    // checks.
    EXPECT_EQ(checks(), (QList<bool>{true, false, false, false}));
    EXPECT_FALSE(dialog->SelectFlag());

    answer("", "cmdSelect"); // an empty text matches no row
    trigger(&MainActions::actSelectBySearch);
    EXPECT_EQ(checks(), (QList<bool>{true, false, false, false}));

    answer("x", "cmdCancel");
    trigger(&MainActions::actSelectBySearch);
    EXPECT_EQ(checks(), (QList<bool>{true, false, false, false}));
    EXPECT_EQ(dialog->searchText(), QStringLiteral("x")); // the dialog keeps its text
}

// Select By Search takes the text of the tab's search box; with the box empty it offers
// the dialog's own last text.
TEST_F(ListToolsTest, SelectBySearchStartsFromTheSearchBox) {
    addLinks({"http://h/a.zip", "http://h/b.pdf", "http://h/c.zip"});
    TfrmSelectSearch *dialog = window->findChild<TfrmSelectSearch *>();
    ASSERT_NE(dialog, nullptr);
    QString offered;
    // Records what the dialog offers in its search box and accepts it with Select; the timer is
    // set before the trigger, because the action does not return until the dialog closes.
    auto select = [&] {
        QTimer::singleShot(0, dialog, [&] {
            offered = dialog->findChild<QLineEdit *>(QStringLiteral("txtSearch"))->text();
            dialog->findChild<QPushButton *>(QStringLiteral("cmdSelect"))->click();
        });
        trigger(&MainActions::actSelectBySearch);
    };

    child<QLineEdit>("txtSearchLinks")->setText(QStringLiteral(" .pdf "));
    select();
    // The blanks around the box's text are trimmed before it is offered.
    EXPECT_EQ(offered, ".pdf");
    EXPECT_EQ(checks(), (QList<bool>{false, true, false}));

    child<QLineEdit>("txtSearchLinks")->setText(QStringLiteral("c.zip"));
    select();
    EXPECT_EQ(offered, "c.zip");
    // Checks add up: the earlier .pdf check stays while c.zip is checked.
    EXPECT_EQ(checks(), (QList<bool>{false, true, true}));

    child<QLineEdit>("txtSearchLinks")->clear();
    // With the tab's box empty, the dialog's own last text is offered.
    dialog->setSearchText(QStringLiteral("a.zip"));
    select();
    EXPECT_EQ(offered, "a.zip");
    EXPECT_EQ(checks(), (QList<bool>{true, true, true}));
}

TEST_F(ListToolsTest, SaveWritesCrLfLinesUnderTheExactNameGiven) {
    // The second URL has a non-ASCII letter, to check how it is encoded on save.
    setSites({"http://one/", "http://twö/"});
    addLinks({"http://h/a.zip", "http://h/b.zip"});
    window->memoDownloadList()->setPlainText(QStringLiteral("http://a/1\n  http://b/2 \n"));

    prompts.answerPath = dir.filePath("sites");
    trigger(&MainActions::actSaveSites);
    // Lines end in CR LF, the ö is written as UTF-8, and the name is used as given, with no .txt
    // added.
    EXPECT_EQ(readFile(dir.filePath("sites")), QByteArray("http://one/\r\nhttp://tw\xc3\xb6/\r\n"));
    EXPECT_FALSE(QFile::exists(dir.filePath("sites.txt")));

    prompts.answerPath = dir.filePath("links.txt");
    trigger(&MainActions::actSaveLinks);
    // The links file starts with the label's text, then an empty line, then one URL per line.
    EXPECT_EQ(readFile(dir.filePath("links.txt")),
              QByteArray("Links from: \r\n\r\nhttp://h/a.zip\r\nhttp://h/b.zip\r\n"));

    child<QLabel>("lblLinkSiteName")->setText(QStringLiteral("Links from: http://site/"));
    trigger(&MainActions::actSaveLinks);
    // The label's text becomes the first line as it stands.
    EXPECT_TRUE(readFile(dir.filePath("links.txt")).startsWith("Links from: http://site/\r\n\r\nhttp"));

    prompts.answerPath = dir.filePath("list.lst");
    trigger(&MainActions::actSaveDownloadList);
    // Lines are saved as typed, blanks kept, and the text's final break adds no extra empty line.
    EXPECT_EQ(readFile(dir.filePath("list.lst")), QByteArray("http://a/1\r\n  http://b/2 \r\n"));

    const auto saves = prompts.requests.size();
    prompts.answerPath.clear(); // cancelled: nothing written
    trigger(&MainActions::actSaveSites);
    // Saving with no path still asks once more, through the save dialog, and writes nothing.
    EXPECT_EQ(prompts.requests.size(), saves + 1);
    // The save dialog offers text files as its filter.
    EXPECT_EQ(prompts.requests.last().filter, QStringLiteral("Text files (*.txt)"));
    EXPECT_TRUE(prompts.texts(Prompts::Kind::Error).isEmpty());
}

TEST_F(ListToolsTest, SaveToAnUnwritablePlaceIsAClearError) {
    prompts.answerPath = dir.filePath("no/such/folder/list.txt");
    trigger(&MainActions::actSaveSites);
    const QStringList errors = prompts.texts(Prompts::Kind::Error);
    ASSERT_EQ(errors.size(), 1);
    // The error text names the path that could not be written.
    EXPECT_TRUE(errors[0].contains(prompts.answerPath)) << errors[0].toStdString();
}

TEST_F(ListToolsTest, OpenSplitsAtAnyLineBreakAndDropsTabs) {
    auto *memo = window->memoDownloadList();
    memo->setPlainText(QStringLiteral("old"));
    // CR LF, a lone CR and a lone LF each end a line, the tab inside the second URL is to be
    // dropped, and the last line holds a UTF-8 é.
    writeFile(dir.filePath("in"), "http://a/1\r\nhttp://b/\t2\rhttp://c/3\nh\xc3\xa9llo\n");
    prompts.answerPath = dir.filePath("in");
    trigger(&MainActions::actOpenDownloadList);
    // The old text is replaced, not added to, and the final break leaves no empty last line.
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("http://a/1\nhttp://b/2\nhttp://c/3\nhéllo"));
    // The title of the open dialog.
    EXPECT_EQ(prompts.requests.last().title, QStringLiteral("Retrieve links from file"));

    prompts.answerPath.clear(); // cancelled: unchanged
    trigger(&MainActions::actOpenDownloadList);
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("http://a/1\nhttp://b/2\nhttp://c/3\nhéllo"));

    prompts.answerPath = dir.filePath("missing.txt");
    trigger(&MainActions::actOpenDownloadList);
    // A file that cannot be read gives one error and leaves the editor as it was.
    EXPECT_EQ(prompts.texts(Prompts::Kind::Error).size(), 1);
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("http://a/1\nhttp://b/2\nhttp://c/3\nhéllo"));
}

TEST_F(ListToolsTest, SavedDownloadListOpensAsTheSameLines) {
    auto *memo = window->memoDownloadList();
    // An empty middle line must survive saving and opening again.
    memo->setPlainText(QStringLiteral("http://a/1\n\nhttp://ü/2"));
    prompts.answerPath = dir.filePath("round");
    trigger(&MainActions::actSaveDownloadList);
    memo->clear();
    trigger(&MainActions::actOpenDownloadList);
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("http://a/1\n\nhttp://ü/2"));
}

TEST_F(ListToolsTest, PrintShowsAPreviewOfTheList) {
    addLinks({"http://h/a.zip"});
    for (QAction *MainActions::*print : {&MainActions::actPrintLinks, &MainActions::actPrintSites}) {
        QString seen;
        // The zero-delay timer runs inside the preview's modal loop, records its title and rejects
        // it so that the trigger returns; if no preview is the active modal widget, seen stays
        // empty and the check fails.
        QTimer::singleShot(0, window.get(), [&seen] {
            if (auto *preview = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget())) {
                seen = preview->windowTitle();
                preview->reject();
            }
        });
        trigger(print);
        EXPECT_FALSE(seen.isEmpty()) << (window->actions().*print)->objectName().toStdString();
    }
}

// Catches the URLs QDesktopServices is asked to open, through the handler set below, so no browser
// starts.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls the handler by the name given to setUrlHandler, so this must be a
    // slot.
    void open(const QUrl &url) { urls.append(url); }
};

TEST_F(ListToolsTest, BrowseOpensTheSelectedRowTrimmed) {
    UrlCatcher catcher;
    // http URLs go to the catcher until the handler is unset below.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    setSites({" http://one/page ", "http://two/"});
    addLinks({"http://h/a.zip"});

    trigger(&MainActions::actBrowseSite); // nothing selected: nothing happens
    EXPECT_TRUE(catcher.urls.isEmpty());

    window->selectSite(0);
    trigger(&MainActions::actBrowseSite);
    window->lstLinks()->selectionModel()->select(links->index(0, 0),
                                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
    trigger(&MainActions::actBrowseLink);
    // Unset while catcher still exists, since it lives only in this test.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    // The site URL arrives without its surrounding blanks, and the link follows it.
    EXPECT_EQ(catcher.urls, (QList<QUrl>{QUrl("http://one/page"), QUrl("http://h/a.zip")}));
}

TEST(ListToolsPure, SplitAndJoinLines) {
    // Empty text is no lines at all, not one empty line.
    EXPECT_EQ(splitTextLines(""), QStringList{});
    EXPECT_EQ(splitTextLines("a"), QStringList{"a"});
    // CR LF counts as one break, and a final break adds no empty line.
    EXPECT_EQ(splitTextLines("a\r\n\r\nb\r\n"), (QStringList{"a", "", "b"}));
    EXPECT_EQ(splitTextLines("a\n\rb"), (QStringList{"a", "", "b"})); // LF then CR: two breaks
    // Every line ends in CR LF, the last one included.
    EXPECT_EQ(joinLinesCrLf({"a", ""}), QByteArray("a\r\n\r\n"));
    // Only a to z are upper-cased; é and digits stay as they are.
    EXPECT_EQ(upperAscii(QStringLiteral("aZé1")), QStringLiteral("AZé1"));
}

} // namespace

#include "listtools_test.moc"
