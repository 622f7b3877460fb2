#pragma once

#include "support/localserver.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

// The scripted fixture site of tests/render/site on a local server: pages that build their
// links with JavaScript, with the answers their scripts fetch (a track list; a members'
// list that only a welcomed visitor's cookie gets) and a count of the requests for images
// and pings, which a browser that obeys the scan never downloads or which never end.
class ScriptedSite {
public:
    explicit ScriptedSite(std::string Host = "127.0.0.1");

    LocalServer &server() { return m_server; }
    std::string url(const std::string &Path = "/") const { return m_server.url(Path); }

    std::atomic<int> imageRequests{0};
    std::atomic<int> pings{0};
    // The pages served (paths), in the order requested.
    std::vector<std::string> pagesServed() const;
    // The User-Agent of every request.
    std::vector<std::string> agents() const;
    // When each request arrived, in order.
    std::vector<std::chrono::steady_clock::time_point> arrivals() const;
    // What each request carried: "path cookie=... auth=..." (empty values when none).
    std::vector<std::string> carried() const;
    // /private/ answers only to Basic user:secret.
    static constexpr const char *PrivateUser = "user";
    static constexpr const char *PrivatePassword = "secret";

private:
    LocalServer m_server;
    mutable std::mutex m_lock;
    std::vector<std::string> m_pages;
    std::vector<std::string> m_agents;
    std::vector<std::string> m_carried;
    std::vector<std::chrono::steady_clock::time_point> m_arrivals;
};
