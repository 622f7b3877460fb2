/*
 * Owns a curl share that holds cookies, plus an easy handle of its own attached to that share,
 * through which cookies are pushed in. Every method does nothing when either handle failed to
 * initialise.
 */
#include "net/cookieshare.h"

#include "net/cookiejar.h"

TCookieShare::TCookieShare() : m_share(curl_share_init()), m_easy(curl_easy_init()) {
    if (m_share)
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    if (m_share && m_easy) {
        curl_easy_setopt(m_easy, CURLOPT_SHARE, m_share);
        curl_easy_setopt(m_easy, CURLOPT_COOKIEFILE, ""); // turns the cookie engine on
    }
}

TCookieShare::~TCookieShare() {
    if (m_easy)
        curl_easy_cleanup(m_easy); // detaches it from the share first
    if (m_share)
        curl_share_cleanup(m_share);
}

void TCookieShare::add(const std::string &Line) {
    if (m_share && m_easy)
        curl_easy_setopt(m_easy, CURLOPT_COOKIELIST, Line.c_str());
}

void TCookieShare::add(const CookieJar &Jar) {
    if (m_share && m_easy)
        AddCookies(m_easy, Jar);
}

void TCookieShare::clear() {
    // The string "ALL" given to CURLOPT_COOKIELIST erases every cookie held in memory.
    add(std::string("ALL"));
}
