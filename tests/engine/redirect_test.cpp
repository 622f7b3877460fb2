// Redirect chains against local servers: how far the engine follows them, where it
// stops, and what it reports when it does.
#include "engine/httpscan.h"
#include "scanrecorder.h"
#include "support/localserver.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

struct RedirectCase {
    const char *name;
    std::string start; // path on the site
    bool cookie;       // the 302 responses carry Set-Cookie (the engine follows them itself)
    int retries;
    std::vector<std::string> requests; // every request, "host path", in order
    std::vector<std::string> errors;   // "path code reason"
};

// A site whose redirects are chosen by path: /chain/N leads to /chain/N+1 up to 25, /a and
// /b lead to each other, /ftp and /file lead off the web, /away leads to another host,
// /nowhere names no target.
// With "?c" in the request the 302 responses carry a cookie.
class RedirectSite {
public:
    RedirectSite() : other("127.0.0.2") {
        other.server().Get("/target", [this](const httplib::Request &req, httplib::Response &res) {
            record("other " + req.path);
            res.set_content("<html>target</html>", "text/html");
        });
        other.start();
        site.server().Get(R"(/.*)", [this](const httplib::Request &req, httplib::Response &res) {
            record("site " + req.path);
            if (req.path == "/nowhere") {
                res.status = 302;
                res.set_content("<html>moved, but not said where</html>", "text/html");
                return;
            }
            const std::string location = locationFor(req.path);
            if (location.empty()) {
                res.set_content("<html>arrived</html>", "text/html");
                return;
            }
            res.status = 302;
            res.set_header("Location", location);
            if (cookie)
                res.set_header("Set-Cookie", "sid=" + req.path.substr(1) + "; Path=/");
            res.set_content("<html>moved</html>", "text/html");
        });
        site.start();
    }

    std::vector<std::string> requests() {
        std::lock_guard lock(mutex);
        return seen;
    }

    bool cookie = false;
    LocalServer site;
    LocalServer other;

private:
    std::string locationFor(const std::string &path) const {
        if (path.rfind("/chain/", 0) == 0) {
            const int n = std::stoi(path.substr(7));
            return n < 25 ? "/chain/" + std::to_string(n + 1) : std::string();
        }
        if (path == "/a")
            return "/b";
        if (path == "/b")
            return "/a";
        if (path == "/ftp") // the site's own port, so that a request made anyway would show
            return "ftp://127.0.0.1:" + std::to_string(site.port()) + "/file.zip";
        if (path == "/file")
            return "file:///etc/passwd";
        if (path == "/away")
            return other.url("/target");
        return {};
    }
    void record(const std::string &request) {
        std::lock_guard lock(mutex);
        seen.push_back(request);
    }

    std::mutex mutex;
    std::vector<std::string> seen;
};

std::vector<std::string> chainRequests(int First, int Last) {
    std::vector<std::string> requests;
    for (int n = First; n <= Last; ++n)
        requests.push_back("site /chain/" + std::to_string(n));
    return requests;
}

std::vector<std::string> loopRequests(int Count) {
    std::vector<std::string> requests;
    for (int n = 0; n < Count; ++n)
        requests.push_back(n % 2 ? "site /b" : "site /a");
    return requests;
}

TEST(Redirects, ChainsStopAtTheCapAndNeverLeaveTheWeb) {
    const RedirectCase cases[] = {
        // The engine follows a 302 with a cookie itself: twenty hops, then one error for
        // the URL whose redirect would have been the twenty-first.
        {"chain of 25 with cookies",
         "/chain/0",
         true,
         3,
         chainRequests(0, 20),
         {"/chain/20 302 too many redirects"}},
        // Without a cookie the re-targeted URL is fetched again: a hop, not a retry, so
        // the same cap holds whatever the retries allow.
        {"chain of 25, retries 30",
         "/chain/0",
         false,
         30,
         chainRequests(0, 20),
         {"/chain/20 302 too many redirects"}},
        {"chain of 25, retries 0", "/chain/0", false, 0, chainRequests(0, 20), {"/chain/20 302 too many redirects"}},
        // Twenty hops arrive; the twenty-first is refused.
        {"twenty hops", "/chain/5", false, 3, chainRequests(5, 25), {}},
        {"twenty hops with cookies", "/chain/5", true, 3, chainRequests(5, 25), {}},
        {"twenty-one hops", "/chain/4", false, 3, chainRequests(4, 24), {"/chain/24 302 too many redirects"}},
        // Each URL of a loop is requested once when the engine follows it itself; a loop
        // of re-targeted URLs ends at the cap.
        {"loop of two with cookies", "/a", true, 3, {"site /a", "site /b"}, {}},
        {"loop of two", "/a", false, 3, loopRequests(21), {"/a 302 too many redirects"}},
        // A redirect that names no target is the answer.
        {"nowhere", "/nowhere", false, 3, {"site /nowhere"}, {"/nowhere 302 redirect without a target"}},
        // Only http and https are ever requested.
        {"to ftp with cookie", "/ftp", true, 3, {"site /ftp"}, {"/ftp 302 redirect to ftp: not followed"}},
        {"to ftp", "/ftp", false, 3, {"site /ftp"}, {"/ftp 302 redirect to ftp: not followed"}},
        {"to file", "/file", true, 3, {"site /file"}, {"/file 302 redirect to file: not followed"}},
        {"to another host", "/away", true, 3, {"site /away", "other /target"}, {}},
        {"to another host by retry", "/away", false, 3, {"site /away", "other /target"}, {}},
    };
    for (const RedirectCase &c : cases) {
        RedirectSite site;
        site.cookie = c.cookie;
        THttpScan scan;
        ScanRecorder rec(scan);
        scan.setRetries(c.retries);
        ASSERT_TRUE(scan.Start(site.site.url(c.start))) << c.name;
        ASSERT_TRUE(rec.waitEnd()) << c.name;
        EXPECT_EQ(site.requests(), c.requests) << c.name;
        std::vector<std::string> errors;
        const std::vector<std::string> lines = rec.withPrefix("error ");
        for (size_t i = 0; i < lines.size(); ++i) {
            // "error URL CODE MESSAGE": keep the path and the code, add the reason.
            const std::string rest = lines[i].substr(std::string("error ").size());
            const std::string url = rest.substr(0, rest.find(' '));
            const std::string code = rest.substr(url.size() + 1, 3);
            errors.push_back(url.substr(url.find('/', 8)) + " " + code + " " + rec.reasons[i]);
        }
        EXPECT_EQ(errors, c.errors) << c.name;
    }
}

} // namespace
