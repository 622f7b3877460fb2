#include "localserver.h"

#include <stdexcept>

LocalServer::LocalServer(std::string host) : m_host(std::move(host)) {}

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
    m_server.wait_until_ready();
}

std::string LocalServer::url(const std::string &path) const {
    return "http://" + m_host + ":" + std::to_string(m_port) + path;
}
