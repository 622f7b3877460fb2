#include "apptestsupport.h"

#include "app/helprouter.h"
#include "app/helpwindow.h"
#include "app/mainform.h"
#include "app/sitedialog.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>

namespace {

// Receives the URLs the window hands to the desktop (the web browser).
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher() { QDesktopServices::setUrlHandler("file", this, "open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler("file"); }
    QStringList pages; // file name and #section of each URL
public slots:
    void open(const QUrl &url) {
        pages << url.fileName() + (url.hasFragment() ? "#" + url.fragment() : QString());
    }
};

// Receives web addresses handed to the desktop.
class WebCatcher : public QObject {
    Q_OBJECT
public:
    WebCatcher() { QDesktopServices::setUrlHandler("https", this, "open"); }
    ~WebCatcher() override { QDesktopServices::unsetUrlHandler("https"); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

// F1 as a key press on a widget, with the shortcut check that comes first.
void pressF1(QWidget *target) {
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(target, &override);
    EXPECT_TRUE(override.isAccepted()) << target->objectName().toStdString();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

class HelpTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(QFileInfo::exists(TfrmMain::helpFile()))
            << "the build copies the manual beside the tests";
    }
    void TearDown() override {
        HelpRouter::setBrowserCheck({});
        WindowTest::TearDown();
    }
    static void browser(bool present) {
        HelpRouter::setBrowserCheck([present] { return present; });
    }
};

} // namespace

TEST_F(HelpTest, ManualIsFoundBesideTheExecutable) {
    EXPECT_EQ(TfrmMain::helpFile(), QCoreApplication::applicationDirPath() + "/help/index.html");
    EXPECT_EQ(TfrmMain::helpFile("options.html#proxy"),
              QCoreApplication::applicationDirPath() + "/help/options.html");
}

// F1 opens the page about the control that has the focus, in the browser when there is one.
TEST_F(HelpTest, F1OpensThePageOfTheFocusedControl) {
    browser(true);
    UrlCatcher catcher;
    TfrmMain w(nullptr, sitesFile);
    w.show();

    const struct {
        const char *control;
        QString page;
    } cases[] = {
        {"lstSites", "sites.html"},
        {"txtSearchSites", "sites.html"},
        {"lstLinks", "links.html"},
        {"memoDownloadList", "downloadlist.html"},
        {"txtPassword", "options.html"},
        {"grpProxyItem2", "options.html"},
        {"memoErrorlog", "scanning.html#errorlog"},
        {"qt_tabwidget_tabbar", "sites.html"}, // the tab bar, with the Sites tab showing
        {"frmMain", "sites.html"},             // no control in focus: the showing tab
        {"ToolBar1", "sites.html"},
    };
    for (const auto &c : cases) {
        QWidget *control = w.objectName() == QLatin1String(c.control)
                               ? &w
                               : w.findChild<QWidget *>(QLatin1String(c.control));
        ASSERT_NE(control, nullptr) << c.control;
        catcher.pages.clear();
        pressF1(control);
        EXPECT_EQ(catcher.pages, QStringList{c.page}) << c.control;
    }

    // Help > Contents always opens the contents, whatever has the focus.
    catcher.pages.clear();
    w.findChild<QWidget *>("txtPassword")->setFocus();
    w.actions().actHelpContents->trigger();
    EXPECT_EQ(catcher.pages, QStringList{"index.html"});
    EXPECT_EQ(w.helpRouter()->helpWindow(), nullptr);
    EXPECT_TRUE(prompts.requests.empty());
}

// Without a browser the manual opens in the program's own window, with working links
// and back and forward.
TEST_F(HelpTest, WithoutABrowserTheManualOpensInItsOwnWindow) {
    browser(false);
    UrlCatcher catcher;
    TfrmMain w(nullptr, sitesFile);
    w.show();
    w.actions().actHelpContents->trigger();

    HelpWindow *help = w.helpRouter()->helpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(catcher.pages.isEmpty());
    QTextBrowser *browser = help->browser();
    EXPECT_EQ(help->currentPage().fileName(), "index.html");
    EXPECT_EQ(help->windowTitle(), "Linkharbor manual - Linkharbor");
    EXPECT_TRUE(browser->toPlainText().contains("Where Linkharbor keeps its data"));

    // A link of the manual opens its page here; Back and Forward go through the history.
    emit browser->anchorClicked(QUrl("options.html"));
    EXPECT_EQ(help->currentPage().fileName(), "options.html");
    EXPECT_TRUE(browser->toPlainText().contains("Default output folder"));
    QAction *back = help->findChild<QAction *>("actHelpBack");
    QAction *forward = help->findChild<QAction *>("actHelpForward");
    ASSERT_TRUE(back && forward);
    EXPECT_TRUE(back->isEnabled());
    back->trigger();
    EXPECT_EQ(help->currentPage().fileName(), "index.html");
    EXPECT_TRUE(forward->isEnabled());
    forward->trigger();
    EXPECT_EQ(help->currentPage().fileName(), "options.html");
    help->findChild<QAction *>("actHelpHome")->trigger();
    EXPECT_EQ(help->currentPage().fileName(), "index.html");

    // F1 on a control shows its page in the same window.
    pressF1(w.memoErrorlog());
    EXPECT_EQ(w.helpRouter()->helpWindow(), help);
    EXPECT_EQ(help->currentPage().fileName(), "scanning.html");
    EXPECT_EQ(help->currentPage().fragment(), "errorlog");
    EXPECT_TRUE(catcher.pages.isEmpty());
}

// F1 inside a modal dialog opens the dialog's page, and the help window belongs to the
// dialog so that its modality does not block it.
TEST_F(HelpTest, F1InTheSiteEditorOpensTheSitesPage) {
    browser(false);
    TfrmMain w(nullptr, sitesFile);
    w.show();
    TfrmSite *editor = w.siteEditor();
    ASSERT_NE(editor, nullptr);
    QString page;
    QWidget *owner = nullptr;
    QTimer::singleShot(0, [&] {
        pressF1(editor->findChild<QLineEdit *>("txtURL"));
        if (HelpWindow *help = w.helpRouter()->helpWindow()) {
            page = help->currentPage().fileName();
            owner = help->parentWidget();
            help->close();
        }
        editor->reject();
    });
    editor->exec();
    EXPECT_EQ(page, "sites.html");
    EXPECT_EQ(owner, editor);
}

TEST_F(HelpTest, LinksLeavingTheManualGoToTheDesktop) {
    browser(false);
    TfrmMain w(nullptr, sitesFile);
    w.show();
    w.actions().actHelpContents->trigger();
    HelpWindow *help = w.helpRouter()->helpWindow();
    ASSERT_NE(help, nullptr);
    WebCatcher web;
    emit help->browser()->anchorClicked(QUrl("https://example.com/"));
    EXPECT_EQ(web.urls, QList<QUrl>{QUrl("https://example.com/")});
    EXPECT_EQ(help->currentPage().fileName(), "index.html"); // the manual stays
}

#include "helprouter_test.moc"
