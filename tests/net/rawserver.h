#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

// A TCP server on 127.0.0.1 that answers each connection through a handler given the
// socket and the request head, for replies an HTTP library would not send (a header
// order of our own, a missing reason, a connection reset in the middle of a body).
class RawServer {
public:
    using Handler = std::function<void(int Socket, const std::string &Request)>;

    explicit RawServer(Handler Reply) : m_reply(std::move(Reply)) {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_listen, 8);
        socklen_t length = sizeof address;
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~RawServer() {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    RawServer(const RawServer &) = delete;
    RawServer &operator=(const RawServer &) = delete;

    int port() const { return m_port; }
    // The folder a download from this server lands in: "127.0.0.1_PORT".
    std::string folder() const { return "127.0.0.1_" + std::to_string(m_port); }
    std::string url(const std::string &Path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + Path;
    }

    static void send(int Socket, const std::string &Data) {
        ::send(Socket, Data.data(), Data.size(), MSG_NOSIGNAL);
    }
    // Closes with a reset instead of an orderly end.
    static void reset(int Socket) {
        const linger hard{1, 0};
        ::setsockopt(Socket, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }

private:
    void serve() {
        while (!m_stop) {
            pollfd waiting{m_listen, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            const int client = ::accept(m_listen, nullptr, nullptr);
            if (client < 0)
                continue;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(n));
            }
            m_reply(client, request);
            ::close(client);
        }
    }

    Handler m_reply;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
