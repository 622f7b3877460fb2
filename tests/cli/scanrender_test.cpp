// linkharbor-cli scan --render: the real executable with the real browser against the
// scripted site, the browser missing, and the program killed under the browser.
#include "render/renderrequest.h"
#include "support/scriptedsite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <set>
#include <thread>

namespace {

// Skips the calling test when FindRenderer returns an empty path. The macro expands to a bare if
// with no braces, so it must stand as its own statement at the top of a test.
#define SKIP_WITHOUT_BROWSER()                                                                               \
    if (FindRenderer().empty())                                                                              \
    GTEST_SKIP() << "no headless browser installed (apt install chromium-headless-shell)"

// The tests run the built executable from the folder named by LH_BIN_DIR, not an in-process call,
// so argument parsing and child processes are exercised for real.
QString cliPath() {
    return QString(LH_BIN_DIR) + "/linkharbor-cli";
}

struct ScanRun {
    int exitCode = -1;
    QString out, err;
};

// Runs "linkharbor-cli scan" with Args and the given environment, waiting up to 180 seconds. A
// process that crashed or was killed reports exitCode -1 instead of a status, so comparisons with
// 0 or 2 fail. Both streams are read as UTF-8 only after the wait.
ScanRun scan(const QStringList &Args, const QProcessEnvironment &Env = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(Env);
    process.start(cliPath(), QStringList{"scan"} + Args);
    process.waitForFinished(180000);
    ScanRun run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// "pid (comm) state ppid ...": the state and parent of a process; false when it is gone.
bool processState(const QString &Pid, QChar &State, QString &Parent, QString &Name) {
    QFile stat("/proc/" + Pid + "/stat");
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromLatin1(stat.readAll());
    // The name runs from the first '(' to the last ')', so a command name that itself contains
    // parentheses or spaces stays whole.
    const int open = text.indexOf('('), close = text.lastIndexOf(')');
    if (open < 0 || close < 0)
        return false;
    Name = text.mid(open + 1, close - open - 1);
    // After ") " the fields are separated by spaces: rest[0] starts with the one-letter state and
    // rest[1] is the parent pid.
    const QStringList rest = text.mid(close + 2).split(' ');
    if (rest.size() < 2)
        return false;
    State = rest[0].at(0);
    Parent = rest[1];
    return true;
}

// Every live process below Root (children, their children, ...).
std::set<QString> descendants(const QString &Root) {
    // Root is seeded so its children match on the first pass. The scan of /proc repeats until a
    // whole pass adds nothing, so a grandchild listed before its parent is still caught on a later
    // pass. Zombies never join the set.
    std::set<QString> found{Root};
    bool grew = true;
    while (grew) {
        grew = false;
        for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
            QChar state;
            QString parent, name;
            if (found.contains(pid) || !processState(pid, state, parent, name) || state == 'Z')
                continue;
            if (found.contains(parent)) {
                found.insert(pid);
                grew = true;
            }
        }
    }
    // Only descendants are returned, so an empty set means no live child was found.
    found.erase(Root);
    return found;
}

bool alive(const QString &Pid) {
    QChar state;
    QString parent, name;
    // A zombie counts as gone: it has exited and is only waiting to be reaped.
    return processState(Pid, state, parent, name) && state != 'Z';
}

// The renderer path points at a file that cannot exist, so the scan must stop before any fetch. It
// must exit with 2, print nothing on stdout, and give only the install hint on stderr.
TEST(ScanRender, WithoutTheBrowserTheScanExitsWithTwoAndSaysWhatToInstall) {
    ScriptedSite site;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LINKHARBOR_RENDERER", "/nonexistent/chromium-headless-shell");
    const ScanRun run = scan({"--render", QString::fromStdString(site.url("/jsonlinks.html"))}, env);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    EXPECT_EQ(run.err.trimmed(), "linkharbor-cli scan: running page scripts needs the headless browser: apt "
                                 "install chromium-headless-shell");
    // No page served shows that the browser check comes before the first request.
    EXPECT_TRUE(site.pagesServed().empty());
}

// The same page is scanned at depth 1 without and with --render. Only the rendered scan may list
// the archive, which the page's scripts write, so the pair shows the link comes from running those
// scripts.
TEST(ScanRender, RenderFindsTheLinksScriptsWrite) {
    SKIP_WITHOUT_BROWSER();
    ScriptedSite site;
    const QString url = QString::fromStdString(site.url("/jsonlinks.html"));
    const ScanRun plain = scan({"--depth", "1", url});
    const ScanRun rendered = scan({"--depth", "1", "--render", url});
    EXPECT_EQ(rendered.exitCode, 0) << rendered.err.toStdString();
    const QString file = QString::fromStdString(site.url("/files/archive.zip"));
    EXPECT_TRUE(rendered.out.contains("\"url\":\"" + file + "\"")) << rendered.out.toStdString();
    EXPECT_FALSE(plain.out.contains("\"url\":\"" + file + "\""));
}

// SIGKILL cannot be caught, so the CLI gets no chance to clean up. Each descendant seen before the
// kill must still be gone within five seconds.
TEST(ScanRender, KillingTheProgramLeavesNoBrowser) {
    SKIP_WITHOUT_BROWSER();
    ScriptedSite site;
    QProcess cli;
    cli.start(cliPath(), {"scan", "--render", QString::fromStdString(site.url("/busy.html"))});
    ASSERT_TRUE(cli.waitForStarted());
    const QString pid = QString::number(cli.processId());
    // The browser runs once the page's own polling reaches the server.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (site.pings.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GT(site.pings.load(), 0) << cli.readAllStandardError().toStdString();
    // Descendants are collected only after a ping, when the browser is known to be running. An
    // empty set fails the test because there would be nothing to check.
    const std::set<QString> browser = descendants(pid);
    ASSERT_FALSE(browser.empty());
    ::kill(static_cast<pid_t>(cli.processId()), SIGKILL);
    cli.waitForFinished();
    std::set<QString> left = browser;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
        // Each pass drops the pids that are no longer alive, so the loop ends early once all are
        // gone.
        std::erase_if(left, [](const QString &p) { return !alive(p); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Any process still running after the deadline is reported by pid and name, then killed so it
    // does not outlive the test.
    for (const QString &p : left) {
        QChar state;
        QString parent, name;
        processState(p, state, parent, name);
        ADD_FAILURE() << "left running: " << p.toStdString() << " " << name.toStdString();
        ::kill(p.toInt(), SIGKILL);
    }
}

} // namespace
