/*
 * Tests how OptionsStore reads and writes the user's options in a QSettings INI file inside a
 * per-test temporary folder. Covered are the defaults when nothing is stored, the round trip under
 * the frmMain keys, and the fall-back or clamp for values that are out of range or of the wrong
 * type. The classic agent of an earlier installation and the FetchProfile derived from the options
 * are tested too.
 */
#include "sites/optionsstore.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class OptionsStoreTest : public ::testing::Test {
protected:
    // Each call opens a new QSettings on the same file. Writes reach the disk when that object is
    // destroyed, which is why the writing tests keep their writer in an inner block.
    QSettings settings() { return QSettings(m_dir.filePath("options.ini"), QSettings::IniFormat); }
    // QTemporaryDir deletes its folder when the fixture is destroyed, so each test starts without
    // an options file.
    QTemporaryDir m_dir;
};

TEST_F(OptionsStoreTest, NothingStoredReadsAsANewInstallation) {
    const UserOptions options = OptionsStore::Read(settings());
    EXPECT_EQ(options.TimeOut, 30);
    EXPECT_EQ(options.MaxQueueSize, 1000000);
    // A new installation gets the browser agent, unlike the earlier installation in
    // AnEarlierInstallationKeepsTheClassicAgent.
    EXPECT_EQ(options.Agent, AgentChoice::Browser);
    EXPECT_EQ(options.agentText(), BrowserAgent());
    EXPECT_EQ(options.Proxy.Type, PROXY_DIRECT);
    EXPECT_FALSE(options.GetSizes);
    EXPECT_EQ(options.ParallelDownloads, 1);
    EXPECT_FALSE(options.DownloadAgain);
    EXPECT_EQ(options.DefaultFolder, UserOptions::ProposedDefaultFolder());
}

// Written and read back under the keys the Options tab has always used, so that what an
// earlier version kept is still found; the proxy password is never kept in the clear.
TEST_F(OptionsStoreTest, RoundTripUnderTheWindowsKeysWithTheProxyPasswordProtected) {
    UserOptions written;
    written.TimeOut = 45;
    written.MaxQueueSize = 250000;
    written.Agent = AgentChoice::Custom;
    written.CustomAgent = "MyCrawler/2";
    // Proxy fields in order: type, address, port, user, password.
    written.Proxy = {PROXY_USEPROXY, "10.0.0.1", 3128, "proxyuser", "s3cret pass"};
    written.GetSizes = true;
    written.ParallelDownloads = 4;
    written.DefaultFolder = "/tmp/out folder";
    written.DownloadAgain = true;
    {
        QSettings s = settings();
        OptionsStore::Write(s, written);
    }
    QSettings s = settings();
    // Values are stored in the old layout: the proxy type as an index (1 for a chosen proxy), the
    // port as text, and a switch as the word True.
    EXPECT_EQ(s.value("frmMain/spinTimeout/Value").toInt(), 45);
    EXPECT_EQ(s.value("frmMain/grpProxy/ItemIndex").toInt(), 1);
    EXPECT_EQ(s.value("frmMain/txtProxyPort/Text").toString(), "3128");
    EXPECT_EQ(s.value("frmMain/chkGetSize/Checked").toString(), "True");
    // The password is stored as a byte array rather than text, and the plain password must not
    // appear inside it.
    EXPECT_EQ(s.value("frmMain/txtPassword/Text").typeId(), QMetaType::QByteArray);
    EXPECT_FALSE(s.value("frmMain/txtPassword/Text").toByteArray().contains("s3cret"));

    const UserOptions read = OptionsStore::Read(s);
    EXPECT_EQ(read.TimeOut, 45);
    EXPECT_EQ(read.MaxQueueSize, 250000);
    EXPECT_EQ(read.agentText(), "MyCrawler/2");
    EXPECT_EQ(read.Proxy.Type, PROXY_USEPROXY);
    EXPECT_EQ(read.Proxy.Address, "10.0.0.1");
    EXPECT_EQ(read.Proxy.Port, 3128);
    EXPECT_EQ(read.Proxy.User, "proxyuser");
    EXPECT_EQ(read.Proxy.Password, "s3cret pass");
    EXPECT_TRUE(read.GetSizes);
    EXPECT_EQ(read.ParallelDownloads, 4);
    EXPECT_EQ(read.DefaultFolder, "/tmp/out folder");
    EXPECT_TRUE(read.DownloadAgain);
}

// Each row stores raw values and reads them back. From the rows, the accepted ranges are time-out
// 0 to 999, queue 10 to 10000000, proxy index 0 to 2 and port 1 to 65535. Anything outside these,
// text or bytes reads as 30, 1000000, direct and 80. The parallel count instead keeps to 1 to 6,
// so 7 reads as 6, while non-numbers read as 1.
TEST_F(OptionsStoreTest, ValuesOutsideTheirRangeReadAsTheDefaults) {
    const struct {
        QVariant timeOut, queue, proxy, port, parallel;
        int expectedTimeOut, expectedQueue;
        TProxyType expectedProxy;
        int expectedPort, expectedParallel;
    } cases[] = {
        {0, 10, 0, "1", 1, 0, 10, PROXY_DIRECT, 1, 1}, // the smallest of each
        {999, 10000000, 2, "65535", 6, 999, 10000000, PROXY_DEFAULT, 65535, 6},
        {1000, 9, 3, "123456", 7, 30, 1000000, PROXY_DIRECT, 80, 6},
        {-1, 10000001, -1, "0", 0, 30, 1000000, PROXY_DIRECT, 80, 1},
        {"abc", "lots", "x", "8o", "many", 30, 1000000, PROXY_DIRECT, 80, 1},
        // bytes are nothing of ours
        {QByteArray("\x01\x02"), QByteArray("9"), QByteArray("1"), QByteArray("81"), QByteArray("2"), 30,
         1000000, PROXY_DIRECT, 80, 1},
    };
    for (const auto &c : cases) {
        {
            QSettings s = settings();
            s.setValue("frmMain/spinTimeout/Value", c.timeOut);
            s.setValue("frmMain/spinQueueLimit/Value", c.queue);
            s.setValue("frmMain/grpProxy/ItemIndex", c.proxy);
            s.setValue("frmMain/txtProxyPort/Text", c.port);
            s.setValue("frmMain/spinParallel/Value", c.parallel);
        }
        const UserOptions read = OptionsStore::Read(settings());
        // The time-out value as text is enough to tell the rows apart in a failure message.
        const std::string label = c.timeOut.toString().toStdString();
        EXPECT_EQ(read.TimeOut, c.expectedTimeOut) << label;
        EXPECT_EQ(read.MaxQueueSize, c.expectedQueue) << label;
        EXPECT_EQ(read.Proxy.Type, c.expectedProxy) << label;
        EXPECT_EQ(read.Proxy.Port, c.expectedPort) << label;
        EXPECT_EQ(read.ParallelDownloads, c.expectedParallel) << label;
    }
}

// An installation that ran before the agent could be chosen keeps the agent it always
// sent, everywhere: the crawl engine's historic text.
TEST_F(OptionsStoreTest, AnEarlierInstallationKeepsTheClassicAgent) {
    // The temporary QSettings writes on destruction at the end of the statement. A file holding
    // only the time-out is read as an earlier installation.
    settings().setValue("frmMain/spinTimeout/Value", 30);
    const UserOptions read = OptionsStore::Read(settings());
    EXPECT_EQ(read.Agent, AgentChoice::Classic);
    EXPECT_EQ(read.agentText(), QString::fromLatin1(ClassicAgentText));
    EXPECT_EQ(FetchProfileOf(read).Agent, QString::fromLatin1(ClassicAgentText));
}

// The profile every request of the program takes: the proxy's address and login only
// with a proxy chosen.
TEST_F(OptionsStoreTest, TheFetchProfileOfTheOptions) {
    UserOptions options;
    // With PROXY_DEFAULT, the profile drops the address and login even though they are filled in
    // here.
    options.Proxy = {PROXY_DEFAULT, "10.0.0.1", 3128, "u", "p"};
    options.TimeOut = 12;
    const FetchProfile profile = FetchProfileOf(options);
    EXPECT_EQ(profile.Proxy.Type, PROXY_DEFAULT);
    EXPECT_TRUE(profile.Proxy.Address.isEmpty());
    EXPECT_TRUE(profile.Proxy.User.isEmpty());
    EXPECT_TRUE(profile.Proxy.Password.isEmpty());
    EXPECT_EQ(profile.TimeOut, 12);
    // A default UserOptions chooses the browser agent, so the profile carries BrowserAgent().
    EXPECT_EQ(profile.Agent, BrowserAgent());
}

} // namespace
