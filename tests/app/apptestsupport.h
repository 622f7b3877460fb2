#pragma once

#include "app/prompts.h"
#include "engine/crawl/appstate.h"
#include "sites/sitestore.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

// Records every box and dialog the window asks for and answers them without a modal
// loop; question() gets `answerYes`.
struct PromptRecorder {
    std::vector<Prompts::Request> requests;
    bool answerYes = true;

    PromptRecorder() {
        Prompts::setHandler([this](const Prompts::Request &request) {
            requests.push_back(request);
            Prompts::Answer answer;
            answer.yes = answerYes;
            return answer;
        });
    }
    ~PromptRecorder() { Prompts::setHandler({}); }
    PromptRecorder(const PromptRecorder &) = delete;
    PromptRecorder &operator=(const PromptRecorder &) = delete;
};

// A fresh folder for sites.dat, empty settings and an application that is not shutting
// down (closing a window sets that flag for the whole process).
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        sitesFile = dir.filePath(QStringLiteral("sites.dat"));
        QSettings(QStringLiteral("KV"), QStringLiteral("Linkharbor")).clear();
        SetApplicationShuttingDown(false);
    }
    void TearDown() override { SetApplicationShuttingDown(false); }

    static std::vector<SiteRow> threeSites() {
        const QChar sep(0x00FE);
        const QString settings = QStringLiteral("0%1N%1N%1jpg,%1%1%10%13%1%1").arg(sep);
        return {{QStringLiteral("http://one.example/"), QStringLiteral("/tmp/one"), settings, {}},
                {QStringLiteral("two.example"), QStringLiteral("/tmp/two"), settings, {}},
                {QStringLiteral("https://three.example/a b"), QStringLiteral("/tmp/drei ü"), settings, {}}};
    }

    QByteArray fileBytes() const {
        QFile f(sitesFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QString sitesFile;
    PromptRecorder prompts;
};
