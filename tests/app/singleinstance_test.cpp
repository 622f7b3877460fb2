// One window per user: a second start of the program shows the running window and ends;
// a window that crashed or hangs is taken over. The program itself is started here, as a
// user would start it, with a runtime folder of the test's own.
#include "app/singleinstance.h"
#include "support/rununtil.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>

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

    QProcess *start() {
        auto *p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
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

    QTemporaryDir m_runtime; // made readable by its owner only, as a runtime folder is
    QTemporaryDir m_appDir;
    QString m_program;
    std::vector<QProcess *> m_started;
};

TEST_F(SingleInstanceTest, ASecondStartShowsTheRunningWindowAndEnds) {
    SingleInstance first(m_runtime.path());
    ASSERT_TRUE(first.claim());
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

TEST_F(SingleInstanceTest, AWindowThatHangsIsTakenOver) {
    QProcess *hung = start();
    ASSERT_TRUE(RunUntil([this] { return listening(); }, 30));
    ASSERT_TRUE(windowAnswers());
    ::kill(static_cast<pid_t>(hung->processId()), SIGSTOP);

    QProcess *next = start();
    // The next start waits for an answer that does not come, then runs on its own.
    ASSERT_TRUE(RunUntil([this] { return windowAnswers(); }, 30)) << "the next window never took over";
    EXPECT_EQ(next->state(), QProcess::Running);
}

TEST(BringToFront, AMinimisedWindowIsShownAgain) {
    QWidget window;
    window.showMinimized();
    BringToFront(&window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
}

} // namespace
