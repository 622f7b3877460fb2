#include "support/scriptedsite.h"

#include <chrono>
#include <thread>

ScriptedSite::ScriptedSite(std::string Host) : m_server(std::move(Host)) {
    httplib::Server &s = m_server.server();
    s.set_pre_routing_handler([this](const httplib::Request &Request, httplib::Response &) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_agents.push_back(Request.get_header_value("User-Agent"));
        m_arrivals.push_back(std::chrono::steady_clock::now());
        m_carried.push_back(Request.path + " cookie=" + Request.get_header_value("Cookie") +
                            " auth=" + Request.get_header_value("Authorization"));
        if (Request.path.ends_with(".html") || Request.path == "/")
            m_pages.push_back(Request.path);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    s.Get("/api/tracks", [](const httplib::Request &, httplib::Response &Response) {
        Response.set_content(R"([{"title":"Track one","file":"files/track-one.mp3"},)"
                             R"({"title":"Track two","file":"files/track-two.ogg"}])",
                             "application/json");
    });
    s.Get("/api/members", [](const httplib::Request &Request, httplib::Response &Response) {
        const bool welcomed =
            Request.get_header_value("Cookie").find("visitor=welcomed") != std::string::npos;
        Response.set_content(welcomed ? R"(["files/members-only.zip"])" : "[]", "application/json");
    });
    s.Get(R"(/img/.*)", [this](const httplib::Request &, httplib::Response &Response) {
        ++imageRequests;
        Response.set_content(std::string("\xff\xd8\xff\xe0 not much of a photo", 24), "image/jpeg");
    });
    // "Basic " + base64("user:secret")
    s.Get(R"(/private/.*)", [](const httplib::Request &Request, httplib::Response &Response) {
        if (Request.get_header_value("Authorization") != "Basic dXNlcjpzZWNyZXQ=") {
            Response.status = 401;
            Response.set_header("WWW-Authenticate", "Basic realm=\"members\"");
            Response.set_content("<html>sign in</html>", "text/html");
            return;
        }
        if (Request.path.ends_with(".js"))
            return Response.set_content("var probed = true;", "text/javascript");
        if (Request.path.ends_with(".json"))
            return Response.set_content(R"(["../files/private-report.pdf"])", "application/json");
        Response.set_content("<html><body>members</body></html>", "text/html");
    });
    s.Get("/api/probe", [](const httplib::Request &, httplib::Response &Response) {
        Response.set_content("{}", "application/json");
    });
    s.Get("/ping", [this](const httplib::Request &, httplib::Response &Response) {
        ++pings;
        Response.set_content("pong", "text/plain");
    });
    // A script that keeps its page from loading for four seconds.
    s.Get("/slow-script.js", [](const httplib::Request &, httplib::Response &Response) {
        std::this_thread::sleep_for(std::chrono::seconds(4));
        Response.set_content("document.title = 'late';", "text/javascript");
    });
    s.set_mount_point("/", LH_SOURCE_DIR "/tests/render/site");
    m_server.start();
}

std::vector<std::string> ScriptedSite::pagesServed() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_pages;
}

std::vector<std::string> ScriptedSite::carried() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_carried;
}

std::vector<std::chrono::steady_clock::time_point> ScriptedSite::arrivals() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_arrivals;
}

std::vector<std::string> ScriptedSite::agents() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_agents;
}
