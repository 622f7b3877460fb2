#pragma once

#include <httplib.h>

#include <string>
#include <thread>

// An HTTP server on 127.0.0.1 (or another loopback address) on a free port, run on
// its own thread for the lifetime of the object. Register handlers on server()
// before calling start().
class LocalServer {
public:
    explicit LocalServer(std::string host = "127.0.0.1");
    ~LocalServer();
    LocalServer(const LocalServer &) = delete;
    LocalServer &operator=(const LocalServer &) = delete;

    httplib::Server &server() { return m_server; }
    void start();
    int port() const { return m_port; }
    const std::string &host() const { return m_host; }
    // "http://127.0.0.1:PORT" followed by path.
    std::string url(const std::string &path = "/") const;
    // The folder a download from this server lands in: "127.0.0.1_PORT".
    std::string folder() const { return m_host + "_" + std::to_string(m_port); }

private:
    std::string m_host;
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};
