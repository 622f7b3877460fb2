#pragma once

// What the download tests share: a run with its service, output folder and everything it
// said, and small helpers for files and raw requests.
#include "download/downloadrun.h"
#include "net/fetchservice.h"

#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

inline void PrintTo(const QString &Text, std::ostream *Out) {
    *Out << '"' << Text.toStdString() << '"';
}

inline QString qs(const std::string &Text) {
    return QString::fromStdString(Text);
}

inline QByteArray readFile(const QString &Path) {
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

inline std::string patternBody(size_t Size) {
    std::string body(Size, '\0');
    for (size_t i = 0; i < Size; ++i)
        body[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return body;
}

// The value of a request header in a raw request head ("" when absent).
inline std::string headerOf(const std::string &Request, const std::string &Name) {
    const std::string key = "\r\n" + Name + ": ";
    const size_t at = Request.find(key);
    if (at == std::string::npos)
        return {};
    const size_t start = at + key.size();
    return Request.substr(start, Request.find("\r\n", start) - start);
}

// A run with its service, output folder and everything it said.
struct RunFixture : ::testing::Test {
    TFetchService service;
    TDownloadRun run{service};
    QTemporaryDir out;
    QStringList log; // the Error Log lines since list() last started a run
    QStringList progress;
    QMap<int, QString> changedLines;
    QMap<QString, QStringList> states; // each item's states in words, by URL
    QMap<QString, TDownloadRun::ItemSource> sources;
    RunFigures lastFigures;

    RunFixture() {
        QObject::connect(&run, &TDownloadRun::LogLine, [this](const QString &line) { log << line; });
        QObject::connect(&run, &TDownloadRun::Progress, [this](const QString &text) { progress << text; });
        QObject::connect(&run, &TDownloadRun::LineChanged,
                         [this](int i, const QString &line) { changedLines[i] = line; });
        QObject::connect(&run, &TDownloadRun::StateChanged,
                         [this](TDownloadRun::ItemSource source, const QString &url, const ItemState &state) {
                             states[url] << state.text();
                             sources[url] = source;
                         });
        QObject::connect(&run, &TDownloadRun::FiguresChanged,
                         [this](const RunFigures &f) { lastFigures = f; });
    }
    QString outPath(const QString &Relative) const { return out.path() + "/" + Relative; }

    // Runs the event loop until the run is over.
    void finish() {
        if (!run.Running())
            return;
        QEventLoop loop;
        const auto done = QObject::connect(&run, &TDownloadRun::RunningChanged, &loop, [&](bool running) {
            if (!running)
                loop.quit();
        });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        QObject::disconnect(done);
        EXPECT_FALSE(run.Running()) << "the run did not end";
    }
    void list(const QStringList &Lines) {
        log.clear();
        run.RunList(Lines, out.path());
        finish();
    }
};
