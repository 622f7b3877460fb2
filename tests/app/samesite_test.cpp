#include "apptestsupport.h"

#include "app/mainform.h"
#include "app/scancontrol.h"
#include "engine/httpscan.h"
#include "sites/optionsstore.h"
#include "sites/siteoptions.h"
#include "sites/siterecord.h"
#include "sites/sitestore.h"

#include "support/localserver.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSpinBox>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A site that shows every part of a saved site's configuration in what the server sees
// and what the engine reports: pages behind a login (the site's credentials), a page
// only the site's cookie opens, a file type filter, an exclude word, a depth, and more
// links than the stored queue limit lets wait.
class SiteServer {
public:
    SiteServer() {
        httplib::Server &s = m_server.server();
        s.set_logger([this](const httplib::Request &req, const httplib::Response &) {
            std::lock_guard lock(m_lock);
            m_requests.push_back(req.path + " agent=" + req.get_header_value("User-Agent") +
                                 " auth=" + req.get_header_value("Authorization") +
                                 " cookie=" + req.get_header_value("Cookie"));
        });
        s.Get("/index.html", [](const httplib::Request &, httplib::Response &res) {
            std::string html = "<a href=\"private/list.html\">p</a><a href=\"members.html\">m</a>"
                               "<a href=\"a.zip\">a</a><a href=\"b.pdf\">b</a><a href=\"tracker.zip\">t</a>";
            for (int i = 0; i < 15; ++i)
                html += "<a href=\"wide" + std::to_string(i) + ".html\">w</a>";
            res.set_content(html, "text/html");
        });
        s.Get(R"(/wide(\d+)\.html)", [](const httplib::Request &req, httplib::Response &res) {
            res.set_content("<a href=\"w" + req.matches[1].str() + ".zip\">z</a><a href=\"deeper.html\">d</a>",
                            "text/html");
        });
        s.Get("/deeper.html", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("<a href=\"too-deep.zip\">z</a>", "text/html");
        });
        s.Get("/private/list.html", [](const httplib::Request &req, httplib::Response &res) {
            if (req.get_header_value("Authorization") != "Basic dXNlcjpwYXNz") { // user:pass
                res.status = 401;
                res.set_header("WWW-Authenticate", "Basic realm=\"files\"");
                return;
            }
            res.set_content("<a href=\"secret.zip\">s</a>", "text/html");
        });
        s.Get("/members.html", [](const httplib::Request &req, httplib::Response &res) {
            if (req.get_header_value("Cookie").find("session=abc") == std::string::npos) {
                res.status = 403;
                return;
            }
            res.set_content("<a href=\"members.zip\">m</a>", "text/html");
        });
        m_server.start();
    }

    std::string url(const std::string &path) const { return m_server.url(path); }
    // What the server was asked, in a fixed order.
    std::vector<std::string> takeRequests() {
        std::lock_guard lock(m_lock);
        std::vector<std::string> requests;
        requests.swap(m_requests);
        std::sort(requests.begin(), requests.end());
        return requests;
    }

private:
    LocalServer m_server;
    std::mutex m_lock;
    std::vector<std::string> m_requests;
};

using SameSiteTest = WindowTest;

QString Settings(const QStringList &Fields) {
    return Fields.join(SiteFieldSeparator);
}

} // namespace

// The window's Scan Site and `linkharbor-cli scan --site` configure a scan of one saved
// site in one way, from the site and the user's options: the engine raises the same
// events in the same order, and the server sees the same requests with the same agent,
// credentials and cookies.
TEST_F(SameSiteTest, TheWindowAndTheCommandLineScanASavedSiteAlike) {
    const QString cli = QStringLiteral(LH_BIN_DIR "/linkharbor-cli");
    if (!QFileInfo::exists(cli))
        GTEST_SKIP() << "linkharbor-cli is not built";
    SiteServer server;
    const QString start = QString::fromStdString(server.url("/index.html"));

    TfrmMain window(nullptr, sitesFile);
    AttachScanFeatures(window);
    // The user's options: an agent of their own, a short queue, a time-out.
    window.findChild<QComboBox *>(QStringLiteral("cmbAgent"))->setCurrentIndex(static_cast<int>(AgentChoice::Custom));
    window.findChild<QLineEdit *>(QStringLiteral("txtAgent"))->setText(QStringLiteral("SameSite/1.0"));
    window.findChild<QSpinBox *>(QStringLiteral("spinQueueLimit"))->setValue(10);
    window.findChild<QSpinBox *>(QStringLiteral("spinTimeout"))->setValue(20);
    OptionsStore::Save(window.userOptions());

    // Selected types zip (and pages), exclude "tracker", depth 2, a login; a cookie kept
    // beside the sites file.
    SiteSettings fields;
    fields.OnlySelectedTypes = true;
    fields.Types = QStringList{QStringLiteral("zip")};
    fields.UseExcludeKeywords = true;
    fields.ExcludeKeywords = QStringLiteral("tracker");
    fields.Depth = 2;
    fields.UserName = QStringLiteral("user");
    fields.Password = QStringLiteral("pass");
    const SiteRow site{start, dir.path(), BuildSettingsText(fields), {}};
    SiteOptions options;
    options.CookieHeader = QStringLiteral("session=abc");
    StoreSiteOptions(start, options);
    window.setSitesRows({site});
    SaveSites(sitesFile, {site});

    // The engine's events as the window's own handlers receive them.
    std::vector<std::string> windowEvents;
    THttpScan &scan = window.Scan1();
    scan.OnLinkFound = [&windowEvents, inner = scan.OnLinkFound](THttpScan &Scan, const std::string &Url,
                                                                  const std::string &Type, const std::string &From,
                                                                  auto &&...Rest) {
        windowEvents.push_back("link " + Url + " " + Type + " from " + From);
        inner(Scan, Url, Type, From, Rest...);
    };
    scan.OnError = [&windowEvents, inner = scan.OnError](THttpScan &Scan, const std::string &Url,
                                                          std::uint32_t Code, const std::string &Message,
                                                          const std::string &Reason) {
        windowEvents.push_back("error " + Url + " " + std::to_string(Code) + " " + Reason);
        inner(Scan, Url, Code, Message, Reason);
    };
    window.selectSite(0);
    window.actions().actScanSite->trigger();
    QElapsedTimer timer;
    timer.start();
    while (window.Scan1().Working() && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(window.Scan1().Working());
    const std::vector<std::string> windowRequests = server.takeRequests();

    QProcess process;
    process.start(cli, {QStringLiteral("scan"), QStringLiteral("--site"), QStringLiteral("1"),
                        QStringLiteral("--file"), sitesFile});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    std::vector<std::string> cliEvents;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        const QString kind = event.value(QStringLiteral("event")).toString();
        const std::string url = event.value(QStringLiteral("url")).toString().toStdString();
        if (kind == QLatin1String("link"))
            cliEvents.push_back("link " + url + " " + event.value(QStringLiteral("type")).toString().toStdString() +
                                " from " + event.value(QStringLiteral("from")).toString().toStdString());
        else if (kind == QLatin1String("error"))
            cliEvents.push_back("error " + url + " " + std::to_string(event.value(QStringLiteral("code")).toInt()) +
                                " " + event.value(QStringLiteral("reason")).toString().toStdString());
    }
    const std::vector<std::string> cliRequests = server.takeRequests();

    EXPECT_EQ(cliEvents, windowEvents);
    EXPECT_EQ(cliRequests, windowRequests);
    // The configuration shows: the login and the cookie opened their pages, the type
    // filter, the exclude word and the depth held, and every request named the agent.
    const auto has = [&](const std::string &text) {
        return std::any_of(windowEvents.begin(), windowEvents.end(),
                           [&](const std::string &event) { return event.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has("secret.zip"));
    EXPECT_TRUE(has("members.zip"));
    EXPECT_FALSE(has("tracker.zip"));
    EXPECT_FALSE(has("too-deep.zip"));
    for (const std::string &request : windowRequests)
        EXPECT_NE(request.find("agent=SameSite/1.0 "), std::string::npos) << request;
}
