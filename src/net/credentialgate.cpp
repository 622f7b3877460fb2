#include "net/credentialgate.h"

#include <curl/curl.h>

#include <memory>

namespace {

struct UrlDeleter {
    void operator()(CURLU *Url) const { curl_url_cleanup(Url); }
};

QString urlPart(CURLU *Url, CURLUPart Part, unsigned Flags = 0) {
    char *text = nullptr;
    if (curl_url_get(Url, Part, &text, Flags) != CURLUE_OK || !text)
        return {};
    QString result = QString::fromUtf8(text);
    curl_free(text);
    return result;
}

} // namespace

UrlOrigin CurlOrigin(const QString &Url) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (curl_url_set(url.get(), CURLUPART_URL, EncodeUrlForRequest(RequestUrl(Url)).constData(), 0) !=
        CURLUE_OK)
        return {};
    UrlOrigin origin;
    origin.Scheme = urlPart(url.get(), CURLUPART_SCHEME).toLower();
    origin.Host = urlPart(url.get(), CURLUPART_HOST).toLower();
    origin.Port = urlPart(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).toLong();
    if (!origin.valid())
        return {};
    return origin;
}

// The program's URL split says which origin a URL names; libcurl decides where the
// request actually goes. Should the two ever read a URL differently (user information
// with "@" or ":", backslashes, escapes in the host, forms of an address), the
// credentials could reach a host they do not belong to. So libcurl's own reading of
// both URLs must match the split's, or nothing is sent.
bool CredentialsMayGo(const QString &Url, const QString &CredentialsOrigin) {
    const UrlOrigin own = ParseOrigin(CredentialsOrigin);
    const UrlOrigin target = ParseOrigin(Url);
    return own.valid() && target == own && CurlOrigin(Url) == target && CurlOrigin(CredentialsOrigin) == own;
}
