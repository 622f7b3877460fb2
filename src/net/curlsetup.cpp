#include "net/curlsetup.h"

void ApplyTransferBasics(CURL *Easy) {
    curl_easy_setopt(Easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(Easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(Easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // curl's defaults, set here so that nothing else can turn them off.
    curl_easy_setopt(Easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(Easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // A proxy's answer to a tunnel request is not a response of the server.
    curl_easy_setopt(Easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
}

namespace {

void applyProxyCredentials(CURL *Easy, const FetchProxy &Proxy) {
    if (Proxy.User.isEmpty())
        return;
    curl_easy_setopt(Easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
    curl_easy_setopt(Easy, CURLOPT_PROXYUSERNAME, Proxy.User.toUtf8().constData());
    curl_easy_setopt(Easy, CURLOPT_PROXYPASSWORD, Proxy.Password.toUtf8().constData());
}

} // namespace

void ApplyProxy(CURL *Easy, const FetchProxy &Proxy) {
    switch (Proxy.Type) {
    case PROXY_DIRECT:
        curl_easy_setopt(Easy, CURLOPT_PROXY, ""); // no proxy, whatever the environment says
        break;
    case PROXY_USEPROXY: {
        const QByteArray proxy =
            (Proxy.Address.trimmed() + QLatin1Char(':') + QString::number(Proxy.Port)).toUtf8();
        curl_easy_setopt(Easy, CURLOPT_PROXY, proxy.constData());
        // The user named this proxy for everything; no_proxy of the environment does not apply.
        curl_easy_setopt(Easy, CURLOPT_NOPROXY, "");
        applyProxyCredentials(Easy, Proxy);
        break;
    }
    case PROXY_DEFAULT:
        // curl reads http_proxy, https_proxy and no_proxy; that proxy may ask for
        // credentials too.
        applyProxyCredentials(Easy, Proxy);
        break;
    }
}
