// One window per user: a second start of the program shows the running window and ends;
// a window that crashed is taken over, one that hangs is not. The lock and the socket live
// in a folder private to the user, and a socket of another user is not believed. The
// program itself is started here, as a user would start it, with folders of the test's own.
#include "app/singleinstance.h"
#include "support/rununtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <ostream>

// Claims and texts as words in failure messages.
void PrintTo(SingleInstance::Claim Claim, std::ostream *Out) {
    static const char *const names[] = {"First", "Shown", "NotAnswering", "Untrusted", "Refused"};
    *Out << names[static_cast<int>(Claim)];
}

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_runtime.isValid());
        ASSERT_TRUE(m_appDir.isValid());
        // A copy of the program in a folder of its own keeps its sites file out of the
        // build folder.
        m_program = m_appDir.filePath(QStringLiteral("linkharbor"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(LH_BIN_DIR "/linkharbor"), m_program));
        QFile(m_program).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override {
        for (QProcess *p : m_started) {
            ::kill(static_cast<pid_t>(p->processId()), SIGCONT);
            p->kill(); // nothing is saved: the windows end as if they had crashed
            p->waitForFinished(10000);
            delete p;
        }
    }

    // Starts the program with the test's runtime folder, or with the environment Env when
    // one is given. Its standard error is kept (stderrOf).
    QProcess *start(const QProcessEnvironment &Env = QProcessEnvironment()) {
        auto *p = new QProcess;
        QProcessEnvironment env = Env;
        if (env.isEmpty()) {
            env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        }
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p->setProcessEnvironment(env);
        p->start(m_program, {});
        m_started.push_back(p);
        return p;
    }
    // Whether a window answers on the runtime folder's socket, asked the way a later
    // start asks (without touching the lock, so that asking changes nothing).
    bool windowAnswers() {
        QLocalSocket socket;
        socket.connectToServer(m_runtime.filePath(QStringLiteral("linkharbor.socket")));
        if (!socket.waitForConnected(1000))
            return false;
        socket.write("raise\n");
        QByteArray answer;
        while (!answer.contains('\n') && socket.waitForReadyRead(1000))
            answer += socket.readAll();
        return answer == "ok\n";
    }
    bool listening() const {
        return QFileInfo::exists(m_runtime.filePath(QStringLiteral("linkharbor.socket")));
    }
    static std::string stderrOf(QProcess *P) { return P->readAllStandardError().toStdString(); }

    QTemporaryDir m_runtime; // made readable by its owner only, as a runtime folder is
    QTemporaryDir m_appDir;
    QString m_program;
    std::vector<QProcess *> m_started;
};

TEST_F(SingleInstanceTest, ASecondStartShowsTheRunningWindowAndEnds) {
    SingleInstance first(m_runtime.path());
    ASSERT_EQ(first.claim(), SingleInstance::Claim::First);
    int raised = 0;
    QObject::connect(&first, &SingleInstance::activationRequested, [&raised] { ++raised; });

    QProcess *second = start();
    ASSERT_TRUE(RunUntil([second] { return second->state() == QProcess::NotRunning; }, 30));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(raised, 1);
}

TEST_F(SingleInstanceTest, TheProgramTwiceGivesOneWindow) {
    QProcess *first = start();
    ASSERT_TRUE(RunUntil([this] { return listening(); }, 30)) << "the first window never listened";
    QProcess *second = start();
    ASSERT_TRUE(RunUntil([second] { return second->state() == QProcess::NotRunning; }, 30));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_THAT(stderrOf(second),
                ::testing::HasSubstr("Linkharbor is already running; its window is shown.\n"));
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_TRUE(windowAnswers());
}

TEST_F(SingleInstanceTest, AWindowThatCrashedIsTakenOver) {
    QProcess *crashed = start();
    ASSERT_TRUE(RunUntil([this] { return listening(); }, 30));
    crashed->kill(); // its lock file and socket file stay behind
    ASSERT_TRUE(crashed->waitForFinished(10000));
    ASSERT_TRUE(QFileInfo::exists(m_runtime.filePath(QStringLiteral("linkharbor.lock"))));

    QProcess *next = start();
    ASSERT_TRUE(RunUntil([this] { return windowAnswers(); }, 30)) << "the next window never took over";
    EXPECT_EQ(next->state(), QProcess::Running);
}

// A window that is alive but does not answer (stopped here) keeps its lock: the next start
// says so and ends, and the window answers again once it runs on.
TEST_F(SingleInstanceTest, AWindowThatHangsIsNotTakenOver) {
    QProcess *hung = start();
    ASSERT_TRUE(RunUntil([this] { return listening(); }, 30));
    ASSERT_TRUE(windowAnswers());
    const auto pid = static_cast<pid_t>(hung->processId());
    ::kill(pid, SIGSTOP);

    QProcess *next = start();
    ASSERT_TRUE(RunUntil([next] { return next->state() == QProcess::NotRunning; }, 30));
    EXPECT_EQ(next->exitCode(), 1);
    EXPECT_THAT(stderrOf(next), ::testing::HasSubstr(
                                    "Linkharbor is already running (process " + std::to_string(pid) +
                                    ") but does not answer; close that window, or end its process, and start "
                                    "Linkharbor again.\n"));
    qint64 holder = 0;
    QLockFile lock(m_runtime.filePath(QStringLiteral("linkharbor.lock")));
    ASSERT_TRUE(lock.getLockInfo(&holder, nullptr, nullptr));
    EXPECT_EQ(holder, pid);
    ::kill(pid, SIGCONT);
    EXPECT_TRUE(windowAnswers());
}

// A process of another user (nobody) listens on the socket's name and answers as a window
// would. While a live process of the user holds the lock, the answer is not believed: the
// start says whose the socket is, and does not say a window was shown. With the lock free,
// the squatter's socket is simply replaced.
TEST_F(SingleInstanceTest, ASocketOfAnotherUserIsNotBelieved) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a socket of another user needs a switch of user, which needs root";
    for (const bool lockHeld : {true, false}) {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        SingleInstance probe(folder.path());
        const QByteArray path = QFile::encodeName(probe.socketPath());
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t squatter = ::fork();
        ASSERT_GE(squatter, 0);
        if (squatter == 0) {
            // Only system calls from here: the child of a process with threads.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, path.constData(), std::min<size_t>(path.size(), 100));
            // Bound while still root (the folder is root's), listening as nobody: the
            // listener's credentials are those of listen().
            if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
                ::setgid(65534) != 0 || ::setuid(65534) != 0 || ::listen(fd, 4) != 0)
                ::_exit(1);
            (void)!::write(ready[1], "r", 1);
            for (;;) {
                const int client = ::accept(fd, nullptr, nullptr);
                char request[16];
                if (client >= 0 && ::read(client, request, sizeof request) > 0)
                    (void)!::write(client, "ok\n", 3);
                if (client >= 0)
                    ::close(client);
            }
        }
        ::close(ready[1]);
        char ok = 0;
        ASSERT_EQ(::read(ready[0], &ok, 1), 1) << "the squatter did not listen";
        ::close(ready[0]);

        QLockFile live(probe.lockPath());
        if (lockHeld) {
            ASSERT_TRUE(live.tryLock(0));
        }
        SingleInstance instance(folder.path());
        const SingleInstance::Claim claim = instance.claim(1000);
        ::kill(squatter, SIGKILL);
        ::waitpid(squatter, nullptr, 0);
        if (lockHeld) {
            EXPECT_EQ(claim, SingleInstance::Claim::Untrusted);
            EXPECT_EQ(instance.message().toStdString(),
                      QStringLiteral("Linkharbor cannot start: the socket %1, where its "
                                     "running window answers, belongs to another user.")
                          .arg(probe.socketPath())
                          .toStdString());
        } else {
            EXPECT_EQ(claim, SingleInstance::Claim::First);
        }
    }
}

// Without a runtime folder of the user's own, the lock goes to a folder of the program's
// own in the user's state folder, made private; one that others may write to, that is
// another user's, or that is a link, is refused with a line that says why.
TEST_F(SingleInstanceTest, TheLockLivesOnlyInAFolderPrivateToTheUser) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString open = home.filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkpath(open));
    ::chmod(QFile::encodeName(open).constData(), 0755);
    const QString state = home.filePath(QStringLiteral(".local/state"));
    const QString own = state + QStringLiteral("/linkharbor");

    // The program itself, started without XDG_RUNTIME_DIR.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.remove(QStringLiteral("XDG_STATE_HOME"));
    env.insert(QStringLiteral("HOME"), home.path());
    QProcess *window = start(env);
    ASSERT_TRUE(RunUntil([&] { return QFileInfo::exists(own + QStringLiteral("/linkharbor.socket")); }, 30))
        << "the window never listened in " << own.toStdString();
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(own).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    window->kill();
    window->waitForFinished(10000);

    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR"), savedState = qgetenv("XDG_STATE_HOME"),
                     savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    qunsetenv("XDG_STATE_HOME");
    const QString elsewhere = home.filePath(QStringLiteral("elsewhere"));
    const QString theirs = home.filePath(QStringLiteral("theirs"));
    const struct {
        const char *name;
        QString runtime;             // XDG_RUNTIME_DIR
        std::function<void()> setUp; // done to the state folder before
        QString folder;              // what PrivateFolder gives
        QString error;
    } cases[] = {
        {"a runtime folder of another mode", open, [] {}, own, {}},
        {"the runtime folder", m_runtime.path(), [] {}, m_runtime.path(), {}},
        {"a state folder others may write to",
         {},
         [&] { ::chmod(QFile::encodeName(own).constData(), 0777); },
         {},
         QStringLiteral("the folder %1 for its lock is not private to you: others may write to it").arg(own)},
        {"a state folder that is a link",
         {},
         [&] {
             QDir(own).removeRecursively();
             QDir().mkpath(elsewhere);
             QFile::link(elsewhere, own);
         },
         {},
         QStringLiteral("the folder %1 for its lock is not private to you: it is not a folder").arg(own)},
        {"a state folder of another user",
         {},
         [&] {
             QFile::remove(own);
             QDir().mkpath(theirs);
             QFile::rename(theirs, own);
             if (::geteuid() == 0)
                 (void)!::chown(QFile::encodeName(own).constData(), 65534, 65534);
         },
         {},
         ::geteuid() == 0
             ? QStringLiteral("the folder %1 for its lock is not private to you: it belongs to another user")
                   .arg(own)
             : QString()},
    };
    for (const auto &c : cases) {
        if (c.runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(c.runtime));
        c.setUp();
        QString error;
        const QString folder = SingleInstance::PrivateFolder(error);
        if (c.error.isEmpty() && c.folder.isEmpty()) // not root: the folder is the user's own after all
            continue;
        EXPECT_EQ(folder.toStdString(), c.folder.toStdString()) << c.name;
        EXPECT_EQ(error.toStdString(), c.error.toStdString()) << c.name;
    }
    for (const auto &[name, value] : {std::pair{"XDG_RUNTIME_DIR", savedRuntime},
                                      std::pair{"XDG_STATE_HOME", savedState}, std::pair{"HOME", savedHome}})
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);

    // A folder given to the lock is held to the same rule.
    ::chmod(QFile::encodeName(open).constData(), 0777);
    SingleInstance refused(open);
    EXPECT_EQ(refused.claim(), SingleInstance::Claim::Refused);
    EXPECT_EQ(refused.message().toStdString(),
              QStringLiteral(
                  "Linkharbor cannot start: the folder %1 for its lock is not private to you: others may "
                  "write to it.")
                  .arg(open)
                  .toStdString());
}

TEST(BringToFront, AMinimisedWindowIsShownAgain) {
    QWidget window;
    window.showMinimized();
    BringToFront(&window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
}

} // namespace
