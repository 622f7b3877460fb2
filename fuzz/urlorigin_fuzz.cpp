#include "download/urisplit.h"
#include "url/origin.h"
#include "url/urlsplit.h"
#include "net/credentialgate.h"
#include "net/urlorigin.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// Input: a URL, a NUL byte, then the URL the credentials belong to (no NUL: the same
// URL for both). The split must cover the text exactly, and the credential gate may
// open only where libcurl, which makes the connection, reads the credentials' origin.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string url = input.substr(0, nul);
    const std::string origin = nul == std::string::npos ? url : input.substr(nul + 1);

    const UrlSplit split = SplitUrl(url);
    const std::string whole = split.HasScheme
                                  ? std::string(split.Scheme) + "://" + std::string(split.Authority) +
                                        std::string(split.Path) + std::string(split.Extra)
                                  : std::string(split.Path) + std::string(split.Extra);
    if (whole != url)
        std::abort();
    // Host and port run to the first "/" after "://"; what follows that "/" is AfterHost.
    if (split.HasScheme) {
        const std::string_view afterScheme = std::string_view(url).substr(split.Scheme.size() + 3);
        const std::size_t slash = afterScheme.find('/');
        if (split.HostAndPort != afterScheme.substr(0, slash) ||
            split.AfterHost != (slash == std::string_view::npos ? "" : afterScheme.substr(slash + 1)))
            std::abort();
    }

    if (const std::optional<OriginText> text = OriginOf(url))
        if (text->Host.empty() || text->Port < 0 || text->Port > 65535)
            std::abort();

    const QString qurl = QString::fromUtf8(url), qorigin = QString::fromUtf8(origin);
    SplitUri(qurl);
    if (CredentialsMayGo(qurl, qorigin)) {
        const UrlOrigin target = CurlOrigin(qurl);
        if (!target.valid() || target != CurlOrigin(qorigin) || target != ParseOrigin(qurl))
            std::abort();
    }
    return 0;
}
