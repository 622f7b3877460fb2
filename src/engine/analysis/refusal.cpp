/*
 * Classifies an HTTP response as a refusal of automated clients from its status, its header names
 * and the start of its body, and builds the advice text shown with it. Only statuses 403, 429 and
 * 503 are examined. Headers are checked before the body, so a Retry-After header wins over a
 * bot-check header or page.
 */
#include "engine/analysis/refusal.h"

#include <algorithm>
#include <cctype>

namespace {

bool containsNoCase(std::string_view Text, std::string_view Lower) {
    // Lowers only Text's characters, so every Lower passed in must already be in lower case.
    const auto it = std::search(Text.begin(), Text.end(), Lower.begin(), Lower.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
    return it != Text.end();
}

// True when a header line of HeaderText is called Name (lower case).
bool hasHeader(std::string_view HeaderText, std::string_view Name) {
    std::size_t start = 0;
    while (start < HeaderText.size()) {
        std::size_t end = HeaderText.find('\n', start);
        if (end == std::string_view::npos)
            end = HeaderText.size();
        const std::string_view line = HeaderText.substr(start, end - start);
        // The name must fill the line right up to a colon: "Retry-After: 5" matches, while
        // "Retry-After : 5" and "X-Retry-After: 5" do not. A trailing carriage return does no
        // harm, since only the prefix is compared.
        if (line.size() > Name.size() && line[Name.size()] == ':' &&
            containsNoCase(line.substr(0, Name.size()), Name))
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

std::string RefusalSign(int Status, std::string_view ResponseHeaders, std::string_view Body) {
    if (Status != 403 && Status != 429 && Status != 503)
        return {};
    if (hasHeader(ResponseHeaders, "retry-after"))
        return "it asks to retry later";
    for (const char *name :
         {"cf-mitigated", "cf-chl-bypass", "x-amzn-waf-action", "x-datadome", "x-px-block"})
        if (hasHeader(ResponseHeaders, name))
            return "it answered with a bot check";
    // Bounds the scan of a large body to its first 64 KB.
    Body = Body.substr(0, std::min<std::size_t>(Body.size(), 64 * 1024));
    for (const char *mark :
         {"captcha", "challenge-platform", "cf-challenge", "cf_chl_", "just a moment...",
          "verify you are human", "are you a robot", "not a robot", "ddos-guard", "_incapsula_resource",
          "automated access", "bot detection", "enable javascript and cookies"})
        if (containsNoCase(Body, mark))
            return "its page is a bot check";
    return {};
}

std::string RefusalAdvice(const std::string &Sign) {
    return "the site refuses automated clients (" + Sign +
           "). Sign in with your web browser and use its cookies for this site (site editor: Cookies; "
           "linkharbor-cli: --cookies), and send the user agent of a current web browser (Options: User "
           "agent; "
           "linkharbor-cli: --agent)";
}
