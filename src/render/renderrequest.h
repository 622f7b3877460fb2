#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// One page to render: it is served to the tab from the fetched document, so the page
// itself is not requested twice.
struct TRenderRequest {
    std::string Url;
    std::string Html;
    std::string ContentType = "text/html";
    // The site's credentials and the origin ("scheme://host:port") they belong to; a
    // challenge from any other origin is cancelled.
    std::string CredentialsOrigin;
    std::string UserName;
    std::string Password;
    // The longest wait for the load and for the network to fall quiet.
    std::chrono::milliseconds Wait{10000};
};

// A request the page made itself, in the order the tab saw them.
struct TRequestedUrl {
    std::string Url;
    // The browser's resource type: "Image", "Media", "Font", "Script", "XHR", "Fetch",
    // "Document" (a navigation of the page away from itself), ...
    std::string Type;
};

struct TRenderResult {
    bool Ok = false;
    std::string Html; // the rendered document
    std::vector<TRequestedUrl> Requested;
    // Why there is no rendered document (Ok false), or why it was taken early.
    std::string Error;
};

// What every tab of one browser shares.
struct TRendererSettings {
    std::string Program; // the browser; empty: looked for (FindRenderer)
    int Tabs = 2;        // pages rendered at once (1 to 6)
    std::string Agent;
    // Lines of the cookie-file format (domain, subdomains, path, secure, expiry, name, value).
    std::vector<std::string> CookieLines;
    // "--proxy-server" value ("http://host:port"); "direct" for none; empty: the system's.
    std::string Proxy;
    std::string ProxyUser;
    std::string ProxyPassword;
    // Milliseconds a request of a tab to Url waits for its host's turn (0: it goes now).
    std::function<long long(const std::string &Url)> TurnDelay;
};

// The program that renders, or empty when none is installed: $LINKHARBOR_RENDERER when
// set, else Debian's chromium-headless-shell.
std::string FindRenderer();
// What to do when FindRenderer finds none.
std::string MissingRendererAdvice();
