#pragma once

#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// linkharbor-cli run as a user runs it: its exit status (-1 when it crashed) and what it
// wrote to standard output and standard error.
struct CliRun {
    int exitCode = -1;
    QString out, err;
};

inline CliRun RunCli(const QStringList &Args) {
    const QString cli = QString(LH_BIN_DIR) + "/linkharbor-cli";
    EXPECT_TRUE(QFileInfo::exists(cli)) << "build linkharbor-cli first";
    QProcess process;
    process.start(cli, Args);
    process.waitForFinished(30000);
    CliRun run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}
