/*
 * Tests how the Links Found list's type filter and its check commands work together, and what each
 * command reports. checkNote is tested first, on its own, against a table of outcomes. The fixture
 * then builds a real main window and fills its links model with five typed rows. It drives the
 * type menu, the select commands, Select By Search, Find and Save through their object names.
 * Filtering happens in the view's model, so the fixture reads what is shown from the view but
 * reads and sets check marks on the source model in its own row order.
 */
#include "apptestsupport.h"

#include "app/linkchecks.h"
#include "app/linksfilter.h"
#include "app/linksmodel.h"
#include "app/mainform.h"
#include "app/selectsearch.h"
#include "app/typefiltermenu.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

// The figures of the notes are grouped as the user's locale groups them; these tests
// read them in one locale.
class EnglishLocale {
public:
    // m_was is built before this body runs, so it holds the default locale in force before the
    // switch, and the destructor puts that one back.
    EnglishLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~EnglishLocale() { QLocale::setDefault(m_was); }

private:
    QLocale m_was;
};

// In each case the count's second figure is the number the note reports and its third is the "not
// shown" part: {1500, 1234, 1000} gives "Checked 1,234 rows, 1,000 of them not shown". When
// nothing changed, the reason follows the scope and whether the first figure is zero. An empty
// search text gets its own reason in place of "none matched".
TEST(CheckNote, SaysHowManyRowsChangedAndWhyNone) {
    EnglishLocale english;
    const struct {
        bool checked;
        CheckScope scope;
        CheckCount count;
        const char *text;
        const char *note;
    } cases[] = {
        {true, CheckScope::All, {5, 5, 0}, "", "Checked 5 rows"},
        {true, CheckScope::All, {1, 1, 0}, "", "Checked 1 row"},
        {true, CheckScope::All, {1500, 1234, 1000}, "", "Checked 1,234 rows, 1,000 of them not shown"},
        {false, CheckScope::All, {0, 0, 0}, "", "Unchecked 0 rows: the list is empty"},
        {true, CheckScope::All, {3, 0, 0}, "", "Checked 0 rows: every row was checked already"},
        {false, CheckScope::All, {3, 0, 0}, "", "Unchecked 0 rows: no row was checked"},
        {true, CheckScope::Shown, {4, 2, 0}, "", "Checked 2 rows"},
        {true, CheckScope::Shown, {0, 0, 0}, "", "Checked 0 rows: no row is shown"},
        {true, CheckScope::Shown, {2, 0, 0}, "", "Checked 0 rows: every shown row was checked already"},
        {false, CheckScope::Shown, {2, 0, 0}, "", "Unchecked 0 rows: no shown row was checked"},
        {true, CheckScope::Search, {2, 2, 0}, "abc", "Checked 2 rows matching \"abc\""},
        {false,
         CheckScope::Search,
         {3, 1, 1},
         "abc",
         "Unchecked 1 row matching \"abc\", 1 of them not shown"},
        {true, CheckScope::Search, {0, 0, 0}, "abc", "Checked 0 rows: none matched \"abc\""},
        {true, CheckScope::Search, {0, 0, 0}, "", "Checked 0 rows: no search text was given"},
        {true,
         CheckScope::Search,
         {2, 0, 0},
         "abc",
         "Checked 0 rows: every row matching \"abc\" was checked already"},
        {false,
         CheckScope::Search,
         {2, 0, 0},
         "abc",
         "Unchecked 0 rows: no row matching \"abc\" was checked"},
    };
    // The expected note is also the failure label, so a failing row names itself.
    for (const auto &c : cases)
        EXPECT_EQ(checkNote(c.checked, c.scope, c.count, QString::fromUtf8(c.text)),
                  QString::fromUtf8(c.note))
            << c.note;
}

// Five rows in this order: a.pdf, b.zip, c.jpg, d.pdf and page. The type "htm" of page is let
// through only by All types or the Other entry. The check strings below give one mark per row in
// this order.
class LinkChecksTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        window = std::make_unique<TfrmMain>(nullptr, sitesFile);
        links = linksModelOf(*window->lstLinks());
        ASSERT_NE(links, nullptr);
        menu = window->findChild<TypeFilterMenu *>(QStringLiteral("mnuTypeFilter"));
        ASSERT_NE(menu, nullptr);
        // The engine's type of each link, as a scan reports it.
        add({{"http://h/a.pdf", "pdf"},
             {"http://h/b.zip", "zip"},
             {"http://h/c.jpg", "jpg"},
             {"http://h/d.pdf", "pdf"},
             {"http://h/page", "htm"}});
    }

    // With flush false the rows stay pending in the model until its own timer hands them over, as
    // during a scan; the default hands them over at once.
    void add(std::initializer_list<std::pair<const char *, const char *>> rows, bool flush = true) {
        for (const auto &[url, type] : rows)
            links->addLink(QString::fromLatin1(url), QString(), QString(), -1, QString::fromLatin1(type));
        if (flush)
            links->flush();
    }
    // The URLs the list shows, top to bottom.
    QStringList shown() const {
        QStringList urls;
        const QAbstractItemModel *view = window->lstLinks()->model();
        // The view's model is the filtered and sorted one, unlike LinksModel, so these are the
        // rows the user sees. Only the last path segment is kept, to keep expectations short.
        for (int row = 0; row < view->rowCount(); ++row)
            urls << view->index(row, 0).data().toString().section(QLatin1Char('/'), -1);
        return urls;
    }
    // Reads the source model, not the view, so hidden rows count too and the order is the order of
    // adding whatever the sort: "x.x.." means rows 0 and 2 are checked.
    QString checks() const {
        QString marks;
        for (int row = 0; row < links->rowCount(); ++row)
            marks += links->isChecked(row) ? QLatin1Char('x') : QLatin1Char('.');
        return marks;
    }
    // Sets each row through setData with the check-state role, one mark per source row; rows past
    // the string's end are left as they are.
    void setChecks(const QString &marks) {
        for (int row = 0; row < marks.size(); ++row)
            links->setData(links->index(row, 0), marks[row] == u'x' ? Qt::Checked : Qt::Unchecked,
                           Qt::CheckStateRole);
    }
    // The ASSERT only ends this helper, so the calling test goes on after a missing action and
    // fails later on its own checks.
    void choose(const char *menuAction) {
        QAction *action = menu->findChild<QAction *>(QLatin1String(menuAction));
        ASSERT_NE(action, nullptr) << menuAction;
        action->trigger();
    }
    QString buttonText() const {
        return window->findChild<QPushButton *>(QStringLiteral("cmdTypeFilter"))->text();
    }
    QString shownCount() const {
        return window->findChild<QLabel *>(QStringLiteral("lblShownCount"))->text();
    }
    // Runs Select By Search, answering its dialog with Text and the button.
    void selectBySearch(const char *text, const char *button) {
        auto *dialog = window->findChild<TfrmSelectSearch *>();
        ASSERT_NE(dialog, nullptr);
        // Queued before the trigger, the answer has to run while the command is still in progress
        // with its dialog up, or the checks after the trigger would see nothing. Using the dialog
        // as the timer's context drops the call if the dialog is gone.
        QTimer::singleShot(0, dialog, [dialog, text, button] {
            dialog->findChild<QLineEdit *>(QStringLiteral("txtSearch"))->setText(QString::fromUtf8(text));
            dialog->findChild<QPushButton *>(QLatin1String(button))->click();
        });
        window->actions().actSelectBySearch->trigger();
    }

    // Declared before the window, the locale is set before SetUp builds the window and is restored
    // only after the window is destroyed, since members are destroyed in reverse order.
    EnglishLocale english;
    std::unique_ptr<TfrmMain> window;
    LinksModel *links = nullptr;
    TypeFilterMenu *menu = nullptr;
};

TEST_F(LinkChecksTest, TheFilterShowsOnlyTheChosenTypesSeveralAtOnce) {
    EXPECT_EQ(shown(), (QStringList{"a.pdf", "b.zip", "c.jpg", "d.pdf", "page"}));
    EXPECT_EQ(buttonText(), "All types");
    EXPECT_EQ(shownCount(), "");

    // From All types, the first chosen type forms a set of its own: PDF alone shows 2 of the 5
    // rows, and the label counts shown rows against all rows.
    choose("mnuTypePDF");
    EXPECT_EQ(shown(), (QStringList{"a.pdf", "d.pdf"}));
    EXPECT_EQ(buttonText(), "PDF");
    EXPECT_EQ(shownCount(), "2 of 5 shown");

    choose("mnuTypeZIP");
    EXPECT_EQ(shown(), (QStringList{"a.pdf", "b.zip", "d.pdf"}));
    EXPECT_EQ(buttonText(), "PDF, ZIP");

    // A group chooses all of its types, and is named as the group.
    choose("mnuTypeGroupImages");
    EXPECT_EQ(shown(), (QStringList{"a.pdf", "b.zip", "c.jpg", "d.pdf"}));
    EXPECT_EQ(buttonText(), "Images, PDF, ZIP");
    EXPECT_TRUE(menu->findChild<QAction *>(QStringLiteral("mnuTypeJPG"))->isChecked());
    // PNG was switched on by the Images group, so choosing it here switches it off.
    choose("mnuTypePNG"); // one type of it off: the group is no longer whole
    EXPECT_FALSE(menu->findChild<QAction *>(QStringLiteral("mnuTypeGroupImages"))->isChecked());

    // Links of a type the site editor does not offer.
    choose("mnuTypeOther");
    EXPECT_EQ(shown(), (QStringList{"a.pdf", "b.zip", "c.jpg", "d.pdf", "page"}));
    EXPECT_EQ(buttonText(), "9 types");
    EXPECT_EQ(shownCount(), "5 of 5 shown");

    // A type with no row shows none; All types shows every row again.
    menu->chooseAll();
    // chooseAll went back to no filter, so MKV alone is chosen and no row has that type.
    choose("mnuTypeMKV");
    EXPECT_EQ(shown(), QStringList());
    EXPECT_EQ(shownCount(), "0 of 5 shown");
    // All types clears every chosen type, MKV included, and the count label goes empty again.
    choose("mnuTypeAll");
    EXPECT_EQ(shown().size(), 5);
    EXPECT_EQ(buttonText(), "All types");
    EXPECT_EQ(shownCount(), "");
    EXPECT_FALSE(menu->findChild<QAction *>(QStringLiteral("mnuTypeMKV"))->isChecked());
}

// A scan's rows come in batches and go to their places in a sorted list; the filter
// takes each batch as it comes, in the list's order.
TEST_F(LinkChecksTest, TheFilterKeepsWorkingAsRowsArrive) {
    // Descending by URL, page sorts above d.pdf and a.pdf because "p" comes after "d" and "a".
    window->lstLinks()->header()->setSortIndicator(LinksModel::UrlColumn, Qt::DescendingOrder);
    choose("mnuTypePDF");
    choose("mnuTypeOther");
    ASSERT_EQ(shown(), (QStringList{"page", "d.pdf", "a.pdf"}));

    // The rows are added unflushed, so the filter must place them when the timer delivers them
    // rather than when they were added.
    add({{"http://h/e.pdf", "pdf"}, {"http://h/f.zip", "zip"}, {"http://h/b.pdf", "pdf"}}, false);
    // Handed over by the model's own timer, as during a scan.
    QTest::qWait(LinksModel::FlushIntervalMs * 3);
    // Waiting three flush intervals lets the model's timer deliver the pending rows.
    EXPECT_EQ(links->pendingCount(), 0);
    EXPECT_EQ(shown(), (QStringList{"page", "e.pdf", "d.pdf", "b.pdf", "a.pdf"}));
    // There are eight rows now; b.zip, c.jpg and f.zip are hidden, which leaves 5 of 8.
    EXPECT_EQ(shownCount(), "5 of 8 shown");

    // Sorting again keeps the filter; a changed row stays shown or hidden.
    window->lstLinks()->header()->setSortIndicator(LinksModel::UrlColumn, Qt::AscendingOrder);
    // f.zip is hidden and e.pdf is shown; a state change on either must not move it across the
    // filter.
    links->setState(QStringLiteral("http://h/f.zip"), DownloadState::Done);
    links->setState(QStringLiteral("http://h/e.pdf"), DownloadState::Done);
    EXPECT_EQ(shown(), (QStringList{"a.pdf", "b.pdf", "d.pdf", "e.pdf", "page"}));

    // The label keeps counting while a filter is on, even with no rows left.
    links->clear();
    EXPECT_EQ(shown(), QStringList());
    EXPECT_EQ(shownCount(), "0 of 0 shown");
}

// Each command says in the status bar how many rows it changed; the "Shown" ones touch
// only the rows the filter shows, the others every row.
TEST_F(LinkChecksTest, SelectCommandsSayHowManyRowsTheyChanged) {
    const struct {
        const char *before;
        std::vector<const char *> filter; // menu actions chosen
        // A pointer to a member of MainActions, so each case names the action to trigger on
        // window->actions().
        QAction *MainActions::*command;
        const char *note;
        const char *after;
    } cases[] = {
        {".....", {}, &MainActions::actSelectAll, "Checked 5 rows", "xxxxx"},
        {"xxxxx", {}, &MainActions::actSelectAll, "Checked 0 rows: every row was checked already", "xxxxx"},
        {"x.x..", {}, &MainActions::actDeselectAll, "Unchecked 2 rows", "....."},
        {".....", {}, &MainActions::actDeselectAll, "Unchecked 0 rows: no row was checked", "....."},
        // Select All takes the hidden rows too, and says so.
        {".....", {"mnuTypePDF"}, &MainActions::actSelectAll, "Checked 5 rows, 3 of them not shown", "xxxxx"},
        {".xx..",
         {"mnuTypePDF"},
         &MainActions::actDeselectAll,
         "Unchecked 2 rows, 2 of them not shown",
         "....."},
        {"x....", {"mnuTypePDF"}, &MainActions::actSelectShown, "Checked 1 row", "x..x."},
        {"x.x.x", {"mnuTypePDF"}, &MainActions::actDeselectShown, "Unchecked 1 row", "..x.x"},
        {"..x..",
         {"mnuTypePDF"},
         &MainActions::actDeselectShown,
         "Unchecked 0 rows: no shown row was checked",
         "..x.."},
        {".....", {"mnuTypePDF", "mnuTypeZIP"}, &MainActions::actSelectShown, "Checked 3 rows", "xx.x."},
        {".....", {"mnuTypeOther"}, &MainActions::actSelectShown, "Checked 1 row", "....x"},
        {"x.x.x",
         {"mnuTypeGroupAudioVideo"},
         &MainActions::actSelectShown,
         "Checked 0 rows: no row is shown",
         "x.x.x"},
        // Without a filter every row is shown.
        {"x....", {}, &MainActions::actSelectShown, "Checked 4 rows", "xxxxx"},
    };
    // Each case starts from no filter with chooseAll and then chooses its own types, so filters
    // never carry over. Take "x...." under PDF with Select Shown: rows 0 and 3 are shown, row 0 is
    // already checked, so only row 3 changes and the note says 1 row.
    for (const auto &c : cases) {
        menu->chooseAll();
        for (const char *type : c.filter)
            choose(type);
        setChecks(QString::fromLatin1(c.before));
        (window->actions().*c.command)->trigger();
        EXPECT_EQ(window->statusMessage(), QString::fromUtf8(c.note)) << c.note;
        EXPECT_EQ(checks(), QString::fromLatin1(c.after)) << c.note;
    }
}

// Matching ignores case: "PDF" checks a.pdf and d.pdf, rows 0 and 3, and the second case then
// finds both already checked.
TEST_F(LinkChecksTest, SelectBySearchSaysHowManyRowsItChanged) {
    const struct {
        const char *before;
        const char *text;
        const char *button;
        const char *note;
        const char *after;
    } cases[] = {
        {".....", "PDF", "cmdSelect", "Checked 2 rows matching \"PDF\"", "x..x."},
        {"x..x.", "pdf", "cmdSelect", "Checked 0 rows: every row matching \"pdf\" was checked already",
         "x..x."},
        {"xxxxx", "nothing", "cmdDeselect", "Unchecked 0 rows: none matched \"nothing\"", "xxxxx"},
        {"x....", "zip", "cmdDeselect", "Unchecked 0 rows: no row matching \"zip\" was checked", "x...."},
        {".....", "", "cmdSelect", "Checked 0 rows: no search text was given", "....."},
    };
    for (const auto &c : cases) {
        setChecks(QString::fromLatin1(c.before));
        selectBySearch(c.text, c.button);
        EXPECT_EQ(window->statusMessage(), QString::fromUtf8(c.note)) << c.note;
        EXPECT_EQ(checks(), QString::fromLatin1(c.after)) << c.note;
    }
    // A cancelled search changes nothing and says nothing.
    window->showStatusMessage(QString());
    // The status is emptied first, so an empty message afterwards shows that the cancelled search
    // wrote nothing.
    selectBySearch("pdf", "cmdCancel");
    EXPECT_EQ(window->statusMessage(), QString());
}

// Find, Save and Print take the list as it is shown.
TEST_F(LinkChecksTest, FindAndSaveTakeTheRowsShown) {
    choose("mnuTypePDF");
    const QString path = dir.filePath(QStringLiteral("links.txt"));
    // Answers the save prompt with a path in the test folder; the handler is cleared right after,
    // so no later prompt gets this answer.
    Prompts::setHandler([&path](const Prompts::Request &) {
        Prompts::Answer answer;
        answer.path = path;
        return answer;
    });
    window->actions().actSaveLinks->trigger();
    Prompts::setHandler({});
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The heading has nothing after "Links from: " here; lines end in CRLF, and only the two shown
    // PDF rows are written.
    EXPECT_EQ(saved.readAll(), QByteArray("Links from: \r\n\r\nhttp://h/a.pdf\r\nhttp://h/d.pdf\r\n"));

    auto *search = window->findChild<QLineEdit *>(QStringLiteral("txtSearchLinks"));
    search->setText(QStringLiteral("zip"));
    window->actions().actFindLinks->trigger();
    // b.zip exists, but the PDF filter hides it, so Find reports it as not found.
    EXPECT_EQ(window->statusMessage(), "\"zip\" not found");
    search->setText(QStringLiteral("d.pdf"));
    window->actions().actFindLinks->trigger();
    const QModelIndexList selected = window->lstLinks()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().data().toString(), "http://h/d.pdf");
}

// Several types are picked in one go: a click on a type keeps the menu open.
TEST_F(LinkChecksTest, AClickOnATypeKeepsTheMenuOpen) {
    window->show();
    window->pages()->setCurrentIndex(TfrmMain::TabLinksFound);
    // The window is shown and the Links Found page made current so that the popup opens over a
    // real, exposed window.
    menu->popup(window->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    for (const char *name : {"mnuTypePDF", "mnuTypeZIP"}) {
        QAction *action = menu->findChild<QAction *>(QLatin1String(name));
        const QPoint at = menu->actionGeometry(action).center();
        // Moving the pointer first makes the action under it the menu's active one before the
        // click lands.
        QTest::mouseMove(menu, at);
        QTest::mouseClick(menu, Qt::LeftButton, {}, at);
        EXPECT_TRUE(action->isChecked()) << name;
        EXPECT_TRUE(menu->isVisible()) << name;
    }
    EXPECT_EQ(shown(), (QStringList{"a.pdf", "b.zip", "d.pdf"}));
    // Closed here so the popup does not stay open after the test.
    menu->close();
}

} // namespace
