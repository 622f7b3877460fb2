#include "apptestsupport.h"

#include "app/mainform.h"
#include "app/windowplace.h"
#include "engine/httpscan.h"
#include "engine/scandefaults.h"
#include "net/useragent.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QScreen>
#include <QSpinBox>
#include <QStandardPaths>

#include <memory>

namespace {

QSettings settings() {
    return QSettings(QStringLiteral("KV"), QStringLiteral("Linkharbor"));
}

QByteArray settingsFileText() {
    QFile f(settings().fileName());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

template <typename T> T *control(TfrmMain &w, const char *name) {
    T *c = w.findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

void typeText(QWidget *target, const QString &text) {
    for (QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(target, &press);
    }
}

QSize screenSize() {
    return QGuiApplication::primaryScreen()->geometry().size();
}

} // namespace

using OptionsTest = WindowTest;

TEST_F(OptionsTest, FirstRunShowsDefaults) {
    TfrmMain w(nullptr, sitesFile);
    EXPECT_TRUE(control<QRadioButton>(w, "grpProxyItem0")->isChecked());
    EXPECT_EQ(control<QRadioButton>(w, "grpProxyItem0")->text(), "Direct to Internet");
    EXPECT_EQ(control<QRadioButton>(w, "grpProxyItem1")->text(), "Use proxy");
    EXPECT_EQ(control<QRadioButton>(w, "grpProxyItem2")->text(), "System proxy settings");
    EXPECT_EQ(w.userOptions().TimeOut, 30);
    EXPECT_FALSE(w.userOptions().GetSizes);
    for (const char *name : {"txtProxyIP", "txtProxyPort", "txtUserName", "txtPassword"})
        EXPECT_TRUE(control<QLineEdit>(w, name)->text().isEmpty()) << name;
    // Downloads go to a folder of their own in the user's download folder.
    EXPECT_EQ(w.userOptions().DefaultFolder,
              QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + "/Linkharbor");
    EXPECT_TRUE(w.userOptions().DefaultFolder.startsWith(QDir::homePath() + "/"));
    EXPECT_EQ(control<QLineEdit>(w, "txtPassword")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(control<QSpinBox>(w, "spinTimeout")->minimum(), 0);
    EXPECT_EQ(control<QSpinBox>(w, "spinTimeout")->maximum(), 999);
    EXPECT_EQ(w.userOptions().MaxQueueSize, 1000000);
    EXPECT_EQ(control<QSpinBox>(w, "spinQueueLimit")->minimum(), 10); // the engine takes no less
    EXPECT_EQ(control<QSpinBox>(w, "spinQueueLimit")->maximum(), 10000000);
    EXPECT_EQ(control<QLabel>(w, "lblQueueLimit")->buddy(), control<QSpinBox>(w, "spinQueueLimit"));
}

// The third proxy choice reads as what it is on this system; its stored index is still 2,
// and a folder chosen (or cleared) by the user is kept over the proposed one.
TEST_F(OptionsTest, SystemProxyChoiceAndChosenFolderKeepTheirStoredValues) {
    settings().setValue("frmMain/grpProxy/ItemIndex", 2);
    settings().setValue("frmMain/txtOutputFolder/Path", QString());
    {
        TfrmMain w(nullptr, sitesFile);
        EXPECT_TRUE(control<QRadioButton>(w, "grpProxyItem2")->isChecked());
        EXPECT_EQ(w.userOptions().Proxy.Type, PROXY_DEFAULT);
        EXPECT_EQ(w.userOptions().DefaultFolder, QString());
    }
    EXPECT_EQ(settings().value("frmMain/grpProxy/ItemIndex").toInt(), 2);
}

TEST_F(OptionsTest, RoundTripUsesSettingsLayoutAndProtectsPassword) {
    {
        TfrmMain w(nullptr, sitesFile);
        control<QCheckBox>(w, "chkGetSize")->setChecked(true);
        control<QSpinBox>(w, "spinTimeout")->setValue(45);
        control<QSpinBox>(w, "spinQueueLimit")->setValue(250000);
        control<QRadioButton>(w, "grpProxyItem1")->setChecked(true);
        control<QLineEdit>(w, "txtProxyIP")->setText("10.0.0.1");
        control<QLineEdit>(w, "txtProxyPort")->setText("3128");
        control<QLineEdit>(w, "txtUserName")->setText("bob");
        control<QLineEdit>(w, "txtPassword")->setText(QStringLiteral("s3cret-þ"));
        control<QLineEdit>(w, "txtOutputFolder")->setText("/tmp/out folder");
    } // the window saves when it goes away

    QSettings s = settings();
    s.beginGroup("frmMain");
    EXPECT_EQ(s.value("chkGetSize/Checked").toString(), "True");
    EXPECT_EQ(s.value("spinTimeout/Value").toInt(), 45);
    EXPECT_EQ(s.value("spinQueueLimit/Value").toInt(), 250000);
    EXPECT_EQ(s.value("grpProxy/ItemIndex").toInt(), 1);
    EXPECT_EQ(s.value("txtProxyIP/Text").toString(), "10.0.0.1");
    EXPECT_EQ(s.value("txtProxyPort/Text").toString(), "3128");
    EXPECT_EQ(s.value("txtUserName/Text").toString(), "bob");
    EXPECT_EQ(s.value("txtOutputFolder/Path").toString(), "/tmp/out folder");
    EXPECT_EQ(s.value("MainForm").toByteArray(), QByteArray("\x04\x00\x00\x00\x01", 5));
    EXPECT_EQ(s.value("State").toInt(), 0);
    EXPECT_TRUE(QRegularExpression("^\\d+x\\d+$").match(s.value("ScreenRes").toString()).hasMatch());
    EXPECT_EQ(s.value("ScreenRes").toString(), screenResText(screenSize()));
    for (const char *key : {"Left", "Top", "Width", "Height"})
        EXPECT_TRUE(s.contains(key)) << key;
    EXPECT_EQ(s.value("Width").toInt(), 695);
    const QVariant password = s.value("txtPassword/Text");
    EXPECT_EQ(password.typeId(), QMetaType::QByteArray);
    EXPECT_FALSE(password.toByteArray().contains("s3cret"));
    s.endGroup();
    EXPECT_FALSE(settingsFileText().contains("s3cret"));

    TfrmMain again(nullptr, sitesFile);
    EXPECT_TRUE(again.userOptions().GetSizes);
    EXPECT_EQ(again.userOptions().TimeOut, 45);
    EXPECT_EQ(again.userOptions().MaxQueueSize, 250000);
    EXPECT_EQ(again.userOptions().MaxQueueSize, 250000);
    EXPECT_TRUE(control<QRadioButton>(again, "grpProxyItem1")->isChecked());
    EXPECT_EQ(control<QLineEdit>(again, "txtProxyIP")->text(), "10.0.0.1");
    EXPECT_EQ(control<QLineEdit>(again, "txtProxyPort")->text(), "3128");
    EXPECT_EQ(control<QLineEdit>(again, "txtUserName")->text(), "bob");
    EXPECT_EQ(control<QLineEdit>(again, "txtPassword")->text(), QStringLiteral("s3cret-þ"));
    EXPECT_EQ(again.userOptions().DefaultFolder, "/tmp/out folder");
}

// The Download List's folder and its lines, blank lines and all, wait for the next run;
// the lines are sealed, as one may hold a password.
TEST_F(OptionsTest, DownloadListAndItsFolderAreKeptAcrossRuns) {
    const QString list =
        QStringLiteral("http://a.example/1.zip\n\n  # notes  \nhttp://bob:pa55word@b.example/ü.pdf");
    {
        TfrmMain w(nullptr, sitesFile);
        EXPECT_TRUE(w.memoDownloadList()->toPlainText().isEmpty());
        EXPECT_TRUE(w.txtListFolder()->text().isEmpty());
        w.memoDownloadList()->setPlainText(list);
        w.txtListFolder()->setText(QStringLiteral("/tmp/list folder"));
        w.close();
    }
    EXPECT_TRUE(settingsFileText().contains("/tmp/list folder"));
    EXPECT_FALSE(settingsFileText().contains("pa55word"));
    EXPECT_FALSE(settingsFileText().contains("a.example"));
    TfrmMain again(nullptr, sitesFile);
    EXPECT_EQ(again.memoDownloadList()->toPlainText(), list);
    EXPECT_EQ(again.txtListFolder()->text(), "/tmp/list folder");
}

TEST_F(OptionsTest, PlainPasswordFromEarlierRunIsUpgradedAtNextSave) {
    {
        QSettings s = settings();
        s.setValue("frmMain/txtPassword/Text", QStringLiteral("hunter2"));
    }
    ASSERT_TRUE(settingsFileText().contains("hunter2"));
    {
        TfrmMain w(nullptr, sitesFile);
        EXPECT_EQ(control<QLineEdit>(w, "txtPassword")->text(), "hunter2");
        w.close();
    }
    EXPECT_EQ(settings().value("frmMain/txtPassword/Text").typeId(), QMetaType::QByteArray);
    EXPECT_FALSE(settingsFileText().contains("hunter2"));
    TfrmMain again(nullptr, sitesFile);
    EXPECT_EQ(control<QLineEdit>(again, "txtPassword")->text(), "hunter2");
}

TEST_F(OptionsTest, UnreadableValuesLeaveDefaults) {
    {
        QSettings s = settings();
        s.beginGroup("frmMain");
        s.setValue("chkGetSize/Checked", "maybe");
        s.setValue("spinTimeout/Value", "abc");
        s.setValue("spinQueueLimit/Value", 5); // below what the engine takes
        s.setValue("grpProxy/ItemIndex", 7);
        s.setValue("txtProxyIP/Text", "proxy.example");
        s.setValue("txtProxyPort/Text", "123456");
        s.setValue("txtPassword/Text", QByteArray("not a sealed value"));
        s.setValue("Width", "wide");
        s.endGroup();
    }
    TfrmMain w(nullptr, sitesFile);
    EXPECT_FALSE(w.userOptions().GetSizes);
    EXPECT_EQ(w.userOptions().TimeOut, 30);
    EXPECT_EQ(w.userOptions().MaxQueueSize, 1000000);
    EXPECT_TRUE(control<QRadioButton>(w, "grpProxyItem0")->isChecked());
    EXPECT_TRUE(control<QLineEdit>(w, "txtProxyIP")->text().isEmpty());
    EXPECT_TRUE(control<QLineEdit>(w, "txtProxyPort")->text().isEmpty());
    EXPECT_TRUE(control<QLineEdit>(w, "txtPassword")->text().isEmpty());
    EXPECT_EQ(w.width(), 695);
}

TEST_F(OptionsTest, CheckedTextsTurnCheckBoxOnAndOff) {
    for (const char *text : {"True", "False"}) {
        settings().setValue("frmMain/chkGetSize/Checked", QString::fromLatin1(text));
        TfrmMain w(nullptr, sitesFile);
        EXPECT_EQ(w.userOptions().GetSizes, QByteArray(text) == "True") << text;
    }
}

TEST_F(OptionsTest, ProxyFieldsTakeOnlyTheirCharacters) {
    TfrmMain w(nullptr, sitesFile);
    control<QRadioButton>(w, "grpProxyItem1")->setChecked(true); // the fields are the proxy's
    QLineEdit *ip = control<QLineEdit>(w, "txtProxyIP");
    typeText(ip, "1a9 2.x168.0.1zz");
    EXPECT_EQ(ip->text(), "192.168.0.1");
    typeText(ip, "23456789");
    EXPECT_EQ(ip->text().size(), 15);
    QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(ip, &backspace);
    EXPECT_EQ(ip->text().size(), 14);

    QLineEdit *port = control<QLineEdit>(w, "txtProxyPort");
    typeText(port, "8a0-8012");
    EXPECT_EQ(port->text(), "80801");
}

TEST_F(OptionsTest, StoredMaximizedWindowComesBackMaximized) {
    settings().setValue("frmMain/State", 2);
    TfrmMain w(nullptr, sitesFile);
    EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
}

TEST_F(OptionsTest, WindowFromLargerScreenComesBackInside) {
    {
        QSettings s = settings();
        s.beginGroup("frmMain");
        s.setValue("Left", 3000);
        s.setValue("Top", 2000);
        s.setValue("Width", 400);
        s.setValue("Height", 300);
        s.setValue("ScreenRes", "3840x2160");
        s.endGroup();
    }
    TfrmMain w(nullptr, sitesFile);
    const QSize screen = screenSize();
    EXPECT_EQ(w.geometry(), QRect(screen.width() - 400, screen.height() - 300, 400, 300));
}

TEST(GeometryRules, RestoredBounds) {
    const QSize screen(1280, 1024);
    const QRect designed(292, 263, 695, 498);
    const struct {
        const char *name;
        WindowPlace stored;
        QRect designed;
        QRect expected;
    } cases[] = {
        {"nothing stored keeps the design", {}, designed, designed},
        {"nothing stored, designed off the left top", {}, QRect(-10, -5, 695, 498), QRect(0, 0, 695, 498)},
        {"nothing stored, designed beyond the right bottom",
         {},
         QRect(1000, 900, 695, 498),
         QRect(585, 526, 695, 498)},
        {"same screen keeps the stored bounds",
         {100, 50, 800, 600, "1280x1024"},
         designed,
         QRect(100, 50, 800, 600)},
        {"same screen, beyond the edges by more than 20",
         {1270, 1010, 800, 600, "1280x1024"},
         designed,
         QRect(1260, 1004, 800, 600)},
        {"same screen, within 20 of the edges stays",
         {1250, 990, 800, 600, "1280x1024"},
         designed,
         QRect(1250, 990, 800, 600)},
        {"other screen pulls the window inside",
         {1500, 900, 800, 600, "1920x1200"},
         designed,
         QRect(480, 424, 800, 600)},
        {"missing screen size counts as another screen",
         {1500, 900, 800, 600, ""},
         designed,
         QRect(480, 424, 800, 600)},
        {"negative edges become 0", {-50, -30, 800, 600, "1280x1024"}, designed, QRect(0, 0, 800, 600)},
        {"wider than the screen starts at 0",
         {std::nullopt, std::nullopt, 2000, std::nullopt, "1920x1200"},
         designed,
         QRect(0, 263, 2000, 498)},
        {"a width of 0 is skipped", {10, 20, 0, 400, "1280x1024"}, designed, QRect(10, 20, 695, 400)},
        {"only the left edge stored",
         {40, std::nullopt, std::nullopt, std::nullopt, "1280x1024"},
         designed,
         QRect(40, 263, 695, 498)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(restoredBounds(c.designed, c.stored, screen), c.expected) << c.name;
}

TEST(GeometryRules, OnVisibleScreen) {
    const QRect left(0, 0, 1280, 770);      // free area of a 1280 x 800 screen
    const QRect right(1280, 0, 1920, 1150); // a second screen to its right
    const struct {
        const char *name;
        QRect bounds;
        QList<QRect> screens;
        QRect expected;
    } cases[] = {
        {"inside a screen stays", QRect(100, 50, 800, 600), {left}, QRect(100, 50, 800, 600)},
        {"20 pixels of the title strip shown stay",
         QRect(1260, 750, 800, 600),
         {left},
         QRect(1260, 750, 800, 600)},
        {"on a second screen that is gone now", QRect(1500, 100, 800, 600), {left}, QRect(240, 85, 800, 600)},
        {"on a second screen that is there",
         QRect(1500, 100, 800, 600),
         {left, right},
         QRect(1500, 100, 800, 600)},
        {"saved at half the scale: far off and too large",
         QRect(2000, 1200, 1800, 1000),
         {left},
         QRect(0, 0, 1280, 770)},
        {"wider than its screen is narrowed to it",
         QRect(100, 10, 1500, 600),
         {left},
         QRect(0, 10, 1280, 600)},
        {"above the screen", QRect(100, -500, 800, 400), {left}, QRect(240, 185, 800, 400)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(onVisibleScreen(c.bounds, c.screens, left), c.expected) << c.name;
}

TEST(ProxyChoice, ReachesEngine) {
    THttpScan scan;
    UserOptions options;
    options.Proxy = {PROXY_USEPROXY, " 10.1.2.3 ", 3128, "bob", "pw"};
    ApplyFetchProfile(scan, FetchProfileOf(options));
    EXPECT_EQ(scan.ProxyType(), PROXY_USEPROXY);
    EXPECT_EQ(scan.ProxyAddress(), "10.1.2.3");
    EXPECT_EQ(scan.ProxyPort(), 3128);
    EXPECT_EQ(scan.ProxyUser(), "bob");
    EXPECT_EQ(scan.ProxyPassword(), "pw");

    // Other choices carry no proxy address and no proxy credentials.
    for (TProxyType choice : {PROXY_DIRECT, PROXY_DEFAULT}) {
        options.Proxy.Type = choice;
        ApplyFetchProfile(scan, FetchProfileOf(options));
        EXPECT_EQ(scan.ProxyType(), choice);
        EXPECT_EQ(scan.ProxyAddress(), "");
        EXPECT_EQ(scan.ProxyUser(), "");
        EXPECT_EQ(scan.ProxyPassword(), "");
    }

    // A port field that holds no port number stands for 80.
    for (const char *text : {"", "99999", "0", "x"})
        EXPECT_EQ(ProxyPortNumber(QString::fromLatin1(text)), 80) << text;
    EXPECT_EQ(ProxyPortNumber(" 8080 "), 8080);
}

TEST_F(OptionsTest, WindowHandsItsProxyChoiceToEngine) {
    TfrmMain w(nullptr, sitesFile);
    // The proxy's fields can be edited only while "Use proxy" is chosen.
    const auto fieldsEnabled = [&] {
        QStringList enabled;
        for (const char *name : {"txtProxyIP", "txtProxyPort", "txtUserName", "txtPassword"})
            if (control<QLineEdit>(w, name)->isEnabled())
                enabled << name;
        return enabled.size();
    };
    EXPECT_EQ(fieldsEnabled(), 0);
    control<QRadioButton>(w, "grpProxyItem2")->setChecked(true);
    EXPECT_EQ(fieldsEnabled(), 0);
    control<QRadioButton>(w, "grpProxyItem1")->setChecked(true);
    EXPECT_EQ(fieldsEnabled(), 4);
    control<QLineEdit>(w, "txtProxyIP")->setText("127.0.0.1");
    control<QLineEdit>(w, "txtProxyPort")->setText("8080");
    ApplyFetchProfile(w.Scan1(), FetchProfileOf(w.userOptions()));
    EXPECT_EQ(w.Scan1().ProxyType(), PROXY_USEPROXY);
    EXPECT_EQ(w.Scan1().ProxyAddress(), "127.0.0.1");
    EXPECT_EQ(w.Scan1().ProxyPort(), 8080);
}

// The user agent: a current browser on a first run, the classic agent for an installation
// that ran before the option existed, and a custom text kept from run to run (a line break
// in it never reaches a header).
TEST_F(OptionsTest, UserAgentChoiceByInstallationAndKeptAcrossRuns) {
    {
        TfrmMain w(nullptr, sitesFile);
        EXPECT_EQ(w.userOptions().agentText(), BrowserAgent());
        EXPECT_FALSE(control<QLineEdit>(w, "txtAgent")->isEnabled());
        w.close();
    }
    settings().clear();
    settings().setValue("frmMain/spinTimeout/Value", 40); // saved by a version without the option
    {
        TfrmMain w(nullptr, sitesFile);
        EXPECT_EQ(w.userOptions().agentText(), QString::fromLatin1(ClassicAgentText)); // the agent it always sent
        control<QComboBox>(w, "cmbAgent")->setCurrentIndex(static_cast<int>(AgentChoice::Custom));
        EXPECT_TRUE(control<QLineEdit>(w, "txtAgent")->isEnabled());
        control<QLineEdit>(w, "txtAgent")->setText(" MyCrawler/2\r\nX-Injected: 1 ");
        w.close();
    }
    TfrmMain again(nullptr, sitesFile);
    EXPECT_EQ(again.userOptions().agentText(), "MyCrawler/2  X-Injected: 1");
    control<QComboBox>(again, "cmbAgent")->setCurrentIndex(static_cast<int>(AgentChoice::Linkharbor));
    EXPECT_EQ(again.userOptions().agentText(), "Linkharbor/" LH_VERSION);
}
