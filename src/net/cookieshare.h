#pragma once

#include <curl/curl.h>

#include <string>

struct CookieJar;

// A live cookie store for a run of requests: a cookie one response sets is sent with
// every later request it belongs to (libcurl's cookie engine on one curl share). The
// requests that share it run on one thread, so the share needs no locks.
class TCookieShare {
public:
    TCookieShare();
    ~TCookieShare();
    TCookieShare(const TCookieShare &) = delete;
    TCookieShare &operator=(const TCookieShare &) = delete;

    CURLSH *handle() const { return m_share; }
    // Adds one cookie, as a line of curl's cookie-file format or a Set-Cookie line.
    void add(const std::string &Line);
    // Adds every cookie of Jar.
    void add(const CookieJar &Jar);
    // Forgets every cookie.
    void clear();

private:
    CURLSH *m_share = nullptr;
    CURL *m_easy = nullptr; // attached to the share; the way cookies go in
};
