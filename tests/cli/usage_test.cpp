// Help, version and usage errors of linkharbor-cli, run as a user runs them.
#include <QFileInfo>
#include <QProcess>

#include "support/runcli.h"

#include <gtest/gtest.h>

namespace {


} // namespace

// Asking for help is not an error: the text goes to standard output, where a pager or
// grep can read it, and the status is 0. Each command has its own text.
TEST(CliUsage, HelpGoesToStandardOutputWithStatusZero) {
    const struct {
        QStringList args;
        QString mustContain;
    } cases[] = {
        {{"--help"}, "commands:"},
        {{"-h"}, "commands:"},
        {{"sites", "--help"}, "usage: linkharbor-cli sites [--file PATH]"},
        {{"sites", "--file", "x.dat", "-h"}, "usage: linkharbor-cli sites"},
        {{"scan", "--help"}, "--max-queue N"},
        {{"scan", "--depth", "2", "-h", "http://h/"}, "usage: linkharbor-cli scan"},
        {{"get", "--help"}, "--parallel N"},
        {{"get", "-h"}, "usage: linkharbor-cli get"},
        {{"links", "--site", "1", "--help"}, "usage: linkharbor-cli links --site N|URL [--file PATH]"},
    };
    for (const auto &c : cases) {
        const CliRun run = RunCli(c.args);
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(run.exitCode, 0) << what;
        EXPECT_TRUE(run.out.contains(c.mustContain)) << what << "\n" << run.out.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << what << "\n" << run.err.toStdString();
    }
    // The program's text names every command; a command's text is only its own.
    const QString all = RunCli({"--help"}).out;
    for (const char *command : {"sites", "scan", "get", "links"})
        EXPECT_TRUE(all.contains(QStringLiteral("linkharbor-cli %1").arg(command))) << command;
    EXPECT_FALSE(RunCli({"scan", "--help"}).out.contains("linkharbor-cli get"));
}

TEST(CliUsage, AfterTheEndOfOptionsHelpIsAnArgument) {
    // "-h" after "--" is the URL to scan (a host named "-h"), not a request for help.
    const CliRun run = RunCli({"scan", "--retries", "1", "--", "-h"});
    EXPECT_FALSE(run.out.contains("usage:"));
    EXPECT_TRUE(run.out.startsWith(R"({"event":)")) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains("1 error")) << run.err.toStdString();
}

TEST(CliUsage, VersionNamesTheProgram) {
    const CliRun run = RunCli({"--version"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "linkharbor-cli " LH_VERSION "\n");
    EXPECT_TRUE(run.err.isEmpty());
}

TEST(CliUsage, MistakesGoToStandardErrorWithStatusTwo) {
    const struct {
        QStringList args;
        QString problem;
    } cases[] = {
        {{}, "no command given"},
        {{"fetch"}, "unknown command \"fetch\""},
        {{"--verbose"}, "unknown command \"--verbose\""},
    };
    for (const auto &c : cases) {
        const CliRun run = RunCli(c.args);
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(run.exitCode, 2) << what;
        EXPECT_TRUE(run.out.isEmpty()) << what;
        EXPECT_TRUE(run.err.startsWith("linkharbor-cli: " + c.problem + "\n")) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("usage:")) << what;
    }
}
