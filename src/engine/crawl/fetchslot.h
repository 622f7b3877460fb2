#pragma once

#include "engine/crawl/fetchsettings.h"
#include "engine/crawl/scanevents.h"
#include "url/crackurl.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TPageFetch;
class TFetchScheduler;
struct TParsedPage;

// Slot states.
enum TSlotState : int {
    slotRetired = 0,
    slotIdle = 1,
    slotClaimed = 2,
    slotFetching = 3,
    slotFetchFinished = 4,
    slotPageReady = 5,
    slotFailed = 6,
    // Fetched, and in a browser tab running its scripts; slotFetchFinished again after.
    slotRendering = 7,
};

// Redirects followed in one chain before the chain counts as an error.
constexpr int MaxRedirectHops = 20;

// A redirect target found by a fetch, waiting to be queued at the fetch's turn.
struct TRedirectTarget {
    std::string Url;
    std::string Referrer;
    int Hops = 0;
};

// One fetch slot and, once fetched, the received page as page analysis sees it.
// Touched on the main thread only; its fetch hands it the outcome in one step.
struct TFetchSlot {
    THttpScan *Sender = nullptr;
    std::string Body;
    long long Size = 0;
    int Area = 0;
    TCrackUrl Url;
    int Depth = 1;
    TPageFetch *Fetch = nullptr; // the running fetch, not owned
    bool FetchRunning = false;
    std::string Headers;
    // The response's Content-Type, as it came.
    std::string ContentType;
    char LinkKind = 0;
    // The site's credentials when the URL is on their origin, empty otherwise.
    std::string Password;
    std::string Referrer;
    int RetryCount = 0;
    int State = slotRetired;
    int Status = 0;
    bool Final = false;
    bool Success = false;
    std::string UserName;
    // The settings the fetch was started with.
    FetchSettingsPtr Settings;
    TOnHttpAuthenticate OnHttpAuthenticate;
    TOnProxyAuthenticate OnProxyAuthenticate;
    TFetchScheduler *Scheduler = nullptr;

    // Redirects followed to reach Url (302 re-targets, with or without a cookie).
    int Hops = 0;
    // Order of the fetch among all fetches of the scan; results are handled in this order.
    std::uint64_t Sequence = 0;
    // The status line's text ("404 Not Found"), as the server sent it.
    std::string StatusText;
    // Why the fetch failed, in words; empty when the status says it.
    std::string Reason;
    // Why a body that was received stops short of the response's, in words (a style
    // sheet past its limit); empty when the body is whole.
    std::string Truncation;
    // What marked the response as a refusal of automated clients; empty when nothing did.
    std::string Refusal;
    // The failure is reported at once, without a retry (a redirect that is not followed).
    bool GiveUp = false;
    // The fetch ended at a 302 that re-targeted Url without a cookie; its retry is a hop.
    bool Redirected = false;
    // A redirect target that waits for the fetches started before this one.
    std::optional<TRedirectTarget> PendingRedirect;
    // The page being read on the parser's thread (it holds Body meanwhile); null when the
    // page is read at its turn.
    std::shared_ptr<TParsedPage> Parsed;
    // The addresses a rendered page requested by itself (its scripts' fetches, the images
    // and media it showed, where it sent the browser), handled after the page's own links.
    std::vector<std::string> RequestedLinks;
    // A page that was rendered is handed to analysis as the browser left it.
    bool Rendered = false;
};
