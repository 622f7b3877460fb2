#include "engine/crawl/fetchreason.h"
#include "engine/crawl/httpheaders.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// Input: a response's header text as a server sends it. Every helper that reads server
// headers takes it, and the results are checked for what their callers rely on.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);

    const std::string firstLine = text.substr(0, text.find("\r\n"));
    const int status = StatusOfLine(firstLine);
    const std::string statusText = StatusTextOfLine(firstLine);
    // The status text is what the Error Log shows: short and free of control characters.
    if (statusText.size() > 100)
        std::abort();
    for (const char c : statusText)
        if (static_cast<unsigned char>(c) < 32 || c == 127)
            std::abort();
    if (status < 0 && !statusText.empty())
        std::abort();
    if (StatusReason(status, statusText).empty())
        std::abort();

    const TAuthOffer www = OfferedAuth(text, "WWW-Authenticate");
    const TAuthOffer proxy = OfferedAuth(text, "Proxy-Authenticate");
    // Without the header name in the text no scheme is offered.
    if ((www.Basic || www.Digest || www.Other) && text.size() < 17)
        std::abort();
    (void)proxy;

    if (const std::optional<std::string> location = RetargetValue(text, "location")) {
        const std::string scheme = UriScheme(*location);
        if (!scheme.empty() && location->size() <= scheme.size())
            std::abort();
        (void)IsWebScheme(scheme);
    }
    (void)HeaderValue(text, "set-cookie");

    // Shown text is short, whole lines of the head, and ends the head.
    const std::string shown = ShownHeaderText(text);
    if (shown.size() > HeaderTextLimit || (text.size() > HeaderTextLimit && !shown.ends_with("\r\n\r\n")))
        std::abort();
    if (shown.size() < text.size() && text.compare(0, shown.size() - 4, shown, 0, shown.size() - 4) != 0)
        std::abort();
    return 0;
}
