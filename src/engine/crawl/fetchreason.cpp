/*
 * Turns a fetch's outcome into the short reason text shown after a URL. A status reason keeps the
 * server's own status text when that text begins with the code and a space, else takes the phrase
 * from the fixed table below, else falls back to a bare status text; transfer failures are passed
 * to TransferFailureReason.
 */
#include "engine/crawl/fetchreason.h"

#include "net/fetcherror.h"

#include <string_view>

namespace {

struct Phrase {
    int Status;
    std::string_view Text;
};

// The standard reason phrases, for servers that send none (HTTP/2 sends none at all).
constexpr Phrase standardPhrases[] = {
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Content"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {511, "Network Authentication Required"},
};

// Linear search over the table; an unlisted code yields an empty view, which StatusReason turns
// into the bare status text.
std::string_view standardPhrase(int Status) {
    for (const Phrase &phrase : standardPhrases)
        if (phrase.Status == Status)
            return phrase.Text;
    return {};
}

} // namespace

std::string TimeOutReason(int TimeOutSeconds) {
    return "time-out after " + std::to_string(TimeOutSeconds) + " s";
}

std::string StatusReason(int Status, const std::string &StatusText) {
    // Zero or a negative status means no response arrived: the given text is kept when there is
    // any, else "no answer" is returned.
    if (Status <= 0)
        return StatusText.empty() ? std::string("no answer") : StatusText;
    // The text counts as the server's own only when it is longer than the code and starts with the
    // code and a space: for 404, "404 Not Found" passes, while "404" alone or "Not Found" falls
    // through to the table.
    const std::string code = std::to_string(Status);
    // The server's own words, when it gave any beyond the code.
    if (StatusText.size() > code.size() && StatusText.compare(0, code.size(), code) == 0 &&
        StatusText[code.size()] == ' ')
        return StatusText;
    // An unlisted code such as 599 gives "HTTP status 599"; 404 gives "404 Not Found".
    const std::string_view phrase = standardPhrase(Status);
    return phrase.empty() ? "HTTP status " + code : code + " " + std::string(phrase);
}

std::string TransferReason(CURLcode Code, long OsErrno, int TimeOutSeconds) {
    return TransferFailureReason(Code, OsErrno, TimeOutSeconds).toStdString();
}
