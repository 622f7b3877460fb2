#include "localserver.h"

#include <chrono>
#include <stdexcept>

LocalServer::LocalServer(std::string host) : m_host(std::move(host)) {
    // Clients keep connections open for reuse; stopping waits for them this long.
    m_server.set_keep_alive_timeout(1);
}

LocalServer::~LocalServer() {
    m_server.stop();
    if (m_thread.joinable())
        m_thread.join();
}

void LocalServer::start() {
    m_port = m_server.bind_to_any_port(m_host.c_str());
    if (m_port <= 0)
        throw std::runtime_error("cannot bind a local test server on " + m_host);
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // This cpp-httplib has no wait_until_ready(); stopping before the listen loop runs
    // would leave that loop running for ever.
    while (!m_server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string LocalServer::url(const std::string &path) const {
    return "http://" + m_host + ":" + std::to_string(m_port) + path;
}
