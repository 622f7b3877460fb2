#include "engine/crawl/fetchscheduler.h"

#include "engine/analysis/refusal.h"
#include "engine/crawl/fetchreason.h"
#include "engine/crawl/hostpacer.h"
#include "engine/crawl/httpheaders.h"
#include "engine/crawl/pagefetch.h"
#include "net/cookieshare.h"
#include "net/fetchservice.h"
#include "url/urlsplit.h"

#include <QCoreApplication>
#include <QThread>

#include <curl/curl.h>

#include <algorithm>

TFetchScheduler::TFetchScheduler(THttpScan &Owner, const TScanEvents &Events)
    : Owner(&Owner), Events(&Events) {
    Service = &TFetchService::Shared(); // sets curl up for the process
    Cookies = std::make_shared<TCookieShare>();
    Pacer = std::make_unique<THostPacer>();
}

TFetchScheduler::~TFetchScheduler() {
    // The engine destroys the scheduler only when no scan runs; should a fetch still be
    // running, stop it and let its end through before freeing anything.
    auto fetching = [this] {
        for (const auto &slot : Slots)
            if (slot->State == slotFetching)
                return true;
        return false;
    };
    if (fetching()) {
        RequestStop();
        while (fetching()) {
            QThread::msleep(5);
            QCoreApplication::processEvents();
        }
    }
    Fetches.clear();
}

void TFetchScheduler::Enqueue(const std::string &Url, const std::string &Referrer, int Area, char LinkKind,
                              int RetryCount, int Depth, int Hops) {
    if (StopRequested)
        return;
    if (!Working) {
        DoneCount = 0;
        ErrorCount = 0;
        RequeueCount = 0;
        LastReported.fill(99999);
        m_scanEnded = false;
        m_dispatched = 0;
        if (Statistics)
            Statistics(0, 0, 0, 0, 0, 0);
        Queue.Clear();
        SetWorking(true);
    }
    // Every way into the queue has taken out a URL's user information already; what is
    // fetched never carries any, whoever queued it.
    std::string url = Url;
    TakeUserInfo(url);
    Queue.Append(url, Area, RetryCount, Depth, LinkKind, Referrer, Hops);
    RequestTick();
}

int TFetchScheduler::QueueCount() const {
    return Queue.Count();
}

namespace {

// A slot that holds a started fetch whose result has not been handled yet.
bool inFlight(const TFetchSlot &Slot) {
    return (Slot.State >= slotFetching && Slot.State <= slotFailed) || Slot.State == slotRendering;
}

} // namespace

int TFetchScheduler::PendingCount() const {
    // The result being handled is no longer in flight.
    int count = Queue.Count();
    for (const auto &slot : Slots)
        count += inFlight(*slot) ? 1 : 0;
    for (const auto &page : Waiting)
        count += inFlight(*page) ? 1 : 0;
    return count;
}

// Results are handled in the order their fetches started, whatever order the fetches end
// in: a fetch that ends early waits in its slot until every fetch started before it has
// been handled. Because the queue is first in, first out, and everything it receives
// comes from handling results, the scan then takes exactly the course it takes with one
// slot: every page is analysed at the same depth, every link is reported once from the
// same page, and the answer does not depend on the order in which the servers answer.
// Leaves-first scans choose by depth among what happens to be queued, so they handle
// results as they come; a stopping scan handles nothing.
bool TFetchScheduler::inOrder() const {
    return !LeavesFirst && !StopRequested;
}

bool TFetchScheduler::mayHandle(const TFetchSlot &Slot) const {
    if (!inOrder())
        return true;
    for (const auto &other : Slots)
        if (other.get() != &Slot && inFlight(*other) && other->Sequence < Slot.Sequence)
            return false;
    for (const auto &other : Waiting)
        if (other.get() != &Slot && inFlight(*other) && other->Sequence < Slot.Sequence)
            return false;
    return true;
}

void TFetchScheduler::RedirectFound(TFetchSlot &Slot, const std::string &Url, const std::string &Referrer,
                                    int Hops) {
    if (mayHandle(Slot)) {
        if (EnqueueRedirect)
            EnqueueRedirect(Url, Referrer, Slot.LinkKind, Slot.Depth, Hops);
        return;
    }
    Slot.PendingRedirect = TRedirectTarget{Url, Referrer, Hops};
}

void TFetchScheduler::flushRedirect(TFetchSlot &Slot) {
    if (!Slot.PendingRedirect)
        return;
    const TRedirectTarget target = std::move(*Slot.PendingRedirect);
    Slot.PendingRedirect.reset();
    if (!StopRequested && EnqueueRedirect)
        EnqueueRedirect(target.Url, target.Referrer, Slot.LinkKind, Slot.Depth, target.Hops);
}

void TFetchScheduler::reportError(TFetchSlot &Slot, const std::string &Message) {
    std::string reason = Slot.Reason.empty() ? StatusReason(Slot.Status, Slot.StatusText) : Slot.Reason;
    // A starting page that turns automated clients away would otherwise end the scan with
    // a bare status and an empty list; say what it means and what helps.
    if (!Slot.Refusal.empty() && Slot.Depth == 1 && Slot.LinkKind == ' ')
        reason += ": " + RefusalAdvice(Slot.Refusal);
    if (Error)
        Error(Slot.Url.Url(), Slot.Status, Message, Slot.Referrer, reason);
}

void TFetchScheduler::RequestStop() {
    StopRequested = true;
    for (auto &slot : Slots) {
        if (slot->FetchRunning && slot->Fetch) {
            slot->Fetch->Abort();
            slot->FetchRunning = false;
        }
    }
    if (StopRendering)
        StopRendering();
}

void TFetchScheduler::SetWorking(bool Working_) {
    Working = Working_;
    if (WorkingChanged)
        WorkingChanged(Working_);
}

void TFetchScheduler::log(const std::string &Message) {
    if (Log)
        Log(Message);
}

void TFetchScheduler::reapFetches() {
    std::erase_if(Fetches, [](const std::unique_ptr<TPageFetch> &Fetch) { return Fetch->EndHandled(); });
}

void TFetchScheduler::resizeSlots() {
    const size_t wanted = static_cast<size_t>(ConcurrentDownloads);
    if (Slots.size() < wanted) {
        while (Slots.size() < wanted) {
            auto slot = std::make_unique<TFetchSlot>();
            slot->State = slotIdle;
            Slots.push_back(std::move(slot));
        }
    } else if (Slots.size() > wanted) {
        bool allRetired = true;
        for (size_t i = wanted; i < Slots.size(); ++i) {
            if (Slots[i]->State == slotIdle)
                Slots[i]->State = slotRetired;
            if (Slots[i]->State != slotRetired)
                allRetired = false;
        }
        if (allRetired)
            Slots.resize(wanted);
    }
}

// Which queued entry the next idle slot takes. Oldest first; with LeavesFirst the
// deepest entry is preferred (the crawl finishes the leaves of the page tree before it
// widens), and among entries of the same depth the oldest.
int TFetchScheduler::nextEntry() const {
    if (!LeavesFirst)
        return 0;
    int best = 0;
    for (int i = 1; i < Queue.Count(); ++i)
        if (Queue.Depth(i) > Queue.Depth(best))
            best = i;
    return best;
}

bool TFetchScheduler::dispatch(int Index) {
    TFetchSlot &slot = *Slots[Index];
    if (slot.State != slotIdle)
        return false;
    slot.State = slotClaimed;
    if (Queue.Count() == 0) {
        slot.State = slotIdle;
        return false;
    }
    const int entry = nextEntry();
    const std::string url(Queue.Url(entry));
    const TUrlObject object = Queue.Object(entry);
    slot.Url.Crack(url);
    slot.Sender = Owner;
    slot.RetryCount = object.RetryCount;
    slot.Depth = object.Depth;
    slot.Area = object.Area;
    slot.LinkKind = object.LinkKind;
    slot.Referrer = object.Referrer;
    slot.Hops = object.Hops;
    slot.Scheduler = this;
    slot.Settings = Settings;
    // Without credentials there is nothing to keep from a foreign site (the check parses
    // both URLs as curl does, a cost every page of a large scan would pay).
    const bool haveCredentials = !Settings->UserName.empty() || !Settings->Password.empty();
    const bool ownSite = haveCredentials && Settings->CredentialsGoTo(slot.Url);
    slot.UserName = ownSite ? Settings->UserName : std::string();
    slot.Password = ownSite ? Settings->Password : std::string();
    // The host's handlers as they are now; each fetch keeps the ones current at its start.
    OnHttpAuthenticate = Events->OnHttpAuthenticate;
    OnProxyAuthenticate = Events->OnProxyAuthenticate;
    slot.OnHttpAuthenticate = OnHttpAuthenticate;
    slot.OnProxyAuthenticate = OnProxyAuthenticate;
    Queue.Remove(entry);
    if (StopRequested) {
        slot.State = slotIdle;
        return false;
    }
    log("starting download for " + url);
    startFetch(slot);
    return slot.State == slotFetching;
}

void TFetchScheduler::startFetch(TFetchSlot &Slot) {
    // Only web pages are ever requested; anything else is dropped without a report, but
    // for the scan's own starting URL: a scan that could fetch nothing must not end
    // looking like one that found nothing.
    if (!Slot.Url.Cracked || !IsWebScheme(Slot.Url.Scheme)) {
        Slot.State = slotIdle;
        if (Slot.Depth == 1 && Slot.LinkKind == ' ' && Slot.RetryCount == 0) {
            ++ErrorCount;
            if (Error)
                Error(Slot.Url.Url(), 0, "", Slot.Referrer,
                      "only http and https pages can be scanned, not " + Slot.Url.Scheme);
        }
        return;
    }
    Slot.State = slotFetching;
    Slot.Sequence = ++m_dispatched;
    Slot.StatusText.clear();
    Slot.Reason.clear();
    Slot.Truncation.clear();
    Slot.Refusal.clear();
    Slot.GiveUp = false;
    Slot.Redirected = false;
    Slot.PendingRedirect.reset();
    Slot.Final = false;
    Slot.Success = false;
    Slot.Size = 0;
    Slot.Status = 0;
    Slot.Body.clear();
    Slot.Parsed.reset();
    Slot.Headers.clear(); // a page without a head of its own must not show the last one
    Slot.ContentType.clear();
    Slot.RequestedLinks.clear();
    Slot.Rendered = false;
    auto fetch = std::make_unique<TPageFetch>(Slot, *Service, Cookies, *Pacer);
    TPageFetch *run = fetch.get();
    TFetchSlot *slot = &Slot;
    connect(run, &TPageFetch::headComplete, this, [this, slot] {
        if (HeadComplete)
            HeadComplete(*slot);
    });
    connect(run, &TPageFetch::redirectFound, this,
            [this, slot](const std::string &Url, const std::string &Referrer, int Hops) {
                RedirectFound(*slot, Url, Referrer, Hops);
            });
    connect(run, &TPageFetch::ended, this, [this, slot] {
        // A page to render waits in its slot for the browser; its result keeps its turn.
        if (slot->State == slotFetchFinished && slot->Success && slot->Status == 200 && !StopRequested &&
            RenderPage && RenderPage(*slot)) {
            slot->State = slotRendering;
            return;
        }
        fetchEnded(*slot);
    });
    Slot.Fetch = run;
    Slot.FetchRunning = true;
    Fetches.push_back(std::move(fetch));
    run->Start();
}

void TFetchScheduler::fetchEnded(TFetchSlot &Slot) {
    // A page that arrived whole is read on the parser's thread from now on, while the
    // pages before it are handled.
    if (Slot.State == slotFetchFinished && Slot.Success && Slot.Status == 200 && !Slot.Parsed &&
        !StopRequested && PageFetched)
        PageFetched(Slot);
    RequestTick();
}

void TFetchScheduler::RenderEnded(TFetchSlot &Slot) {
    if (Slot.State != slotRendering)
        return;
    Slot.State = slotFetchFinished;
    fetchEnded(Slot);
}

void TFetchScheduler::Tick() {
    runTick(true);
}

void TFetchScheduler::RequestTick() {
    // Inside a tick nothing is posted: the tick looks for waiting work when it ends.
    if (m_inTick || m_tickPosted || !Working || m_scanEnded)
        return;
    m_tickPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_tickPosted = false;
            if (!m_scanEnded)
                runTick(false);
        },
        Qt::QueuedConnection);
}

// Work that an extra tick would do at once: a finished fetch, a page waiting for
// analysis, a failure to retry or report, or an idle slot while URLs wait.
bool TFetchScheduler::workWaiting() const {
    const size_t active = std::min<size_t>(static_cast<size_t>(ConcurrentDownloads), Slots.size());
    for (size_t i = 0; i < Slots.size(); ++i) {
        const int state = Slots[i]->State;
        if (state == slotFetchFinished)
            return true;
        if ((state == slotPageReady || state == slotFailed) && mayHandle(*Slots[i]))
            return true;
        if (state == slotIdle && i < active && Queue.Count() > 0 && !StopRequested)
            return true;
    }
    for (const auto &page : Waiting)
        if (mayHandle(*page))
            return true;
    return Slots.size() < static_cast<size_t>(ConcurrentDownloads) && Queue.Count() > 0;
}

// A fetch's result: the page is analysed, or the URL is queued again, or its failure is
// reported. Leaves the slot idle, or failed when a page's status asks for a retry.
void TFetchScheduler::handleResult(TFetchSlot &Slot) {
    flushRedirect(Slot);
    if (Slot.State == slotPageReady) {
        Slot.State = slotIdle;
        if (Slot.Status == 200) {
            ++DoneCount;
            // What was read is used; the user learns that the rest was not.
            if (!Slot.Truncation.empty() && !StopRequested) {
                ++ErrorCount;
                if (Error)
                    Error(Slot.Url.Url(), Slot.Status, "", Slot.Referrer, Slot.Truncation);
            }
            if (!StopRequested && PageReady)
                PageReady(Slot);
        } else if ((Slot.Status >= 201 && Slot.Status <= 299) || (Slot.Status >= 500 && Slot.Status <= 599)) {
            Slot.State = slotFailed;
        } else if (!StopRequested) {
            reportError(Slot, "ERROR");
            ++ErrorCount;
        }
        return;
    }
    if (Slot.Redirected) {
        // A re-targeted URL is queued again for the redirect's target: one hop more, not a
        // retry. The fetch itself ends a chain that grows too long.
        if (!StopRequested) {
            Enqueue(Slot.Url.Url(), Slot.Referrer, Slot.Area, Slot.LinkKind, Slot.RetryCount, Slot.Depth,
                    Slot.Hops + 1);
            ++RequeueCount;
        }
    } else if (!Slot.GiveUp && Slot.RetryCount < Retries &&
               !((Slot.Status == 401 || Slot.Status == 407) && Slot.Success)) {
        if (!StopRequested) {
            Enqueue(Slot.Url.Url(), Slot.Referrer, Slot.Area, Slot.LinkKind, Slot.RetryCount + 1, Slot.Depth,
                    Slot.Hops);
            ++RequeueCount;
        }
    } else if (!StopRequested) {
        reportError(Slot, "");
        log("GetHttp_Error " + Slot.Url.Url());
        ++ErrorCount;
    }
    Slot.State = slotIdle;
}

// A result that has to wait for older fetches leaves its slot, which can start the next
// fetch at once. A slow fetch then holds back only the handling of the results behind it,
// not the fetching; the number of results kept waiting is bounded, and so is the memory
// their pages take.
bool TFetchScheduler::park(size_t Index) {
    if (Waiting.size() >= static_cast<size_t>(WaitingPerSlot * std::max(ConcurrentDownloads, 1)))
        return false;
    Waiting.push_back(std::move(Slots[Index]));
    Slots[Index] = std::make_unique<TFetchSlot>();
    Slots[Index]->State = slotIdle;
    return true;
}

// Handles the waiting results whose turn has come, oldest first.
void TFetchScheduler::handleWaiting() {
    while (!Waiting.empty()) {
        auto oldest = std::min_element(Waiting.begin(), Waiting.end(), [](const auto &a, const auto &b) {
            return a->Sequence < b->Sequence;
        });
        TFetchSlot &page = **oldest;
        if (!mayHandle(page))
            return;
        handleResult(page);
        if (page.State == slotIdle)
            Waiting.erase(oldest);
    }
}

void TFetchScheduler::runTick(bool Timed) {
    if (!Working)
        return;
    // A host handler that processes events inside a tick must not start another: a slot
    // whose page is being analysed would be handed a new URL under the analysis.
    if (m_inTick)
        return;
    m_inTick = true;
    struct TickEnd {
        bool &flag;
        ~TickEnd() { flag = false; }
    } tickEnd{m_inTick};
    reapFetches();
    resizeSlots();
    if (Timed) {
        const auto now = std::chrono::steady_clock::now();
        for (const auto &slot : Slots)
            if (slot->State == slotFetching && slot->Fetch)
                slot->Fetch->CheckDeadline(now);
    }

    if (StopRequested) {
        Queue.Clear();
    } else {
        const int first = std::min<int>(ConcurrentDownloads, static_cast<int>(Slots.size()));
        for (int i = 0; i < first; ++i)
            dispatch(i);
    }

    // Each slot's state is read only when the walk reaches it: a host handler may let
    // fetches hand over their results in the middle of the walk.
    for (size_t i = 0; i < Slots.size(); ++i) {
        TFetchSlot &slot = *Slots[i];
        switch (slot.State) {
        case slotIdle:
            dispatch(static_cast<int>(i));
            break;
        case slotFetchFinished:
            log("thread done: " + slot.Url.Url());
            if (slot.Success)
                slot.State = slotPageReady;
            else
                slot.State = slot.Final ? slotIdle : slotFailed;
            break;
        case slotPageReady:
        case slotFailed:
            if (mayHandle(slot))
                handleResult(slot);
            else if (park(i) && i < static_cast<size_t>(ConcurrentDownloads))
                dispatch(static_cast<int>(i));
            break;
        default:
            break;
        }
    }

    handleWaiting();

    int downloading = 0;
    int toAnalyze = 0;
    bool busy = !Waiting.empty() || (ExtraBusy && ExtraBusy());
    for (const auto &slot : Slots) {
        if (slot->State == slotFetching || slot->State == slotRendering)
            ++downloading;
        if (slot->State == slotPageReady)
            ++toAnalyze;
        if (slot->State > slotIdle)
            busy = true;
    }
    for (const auto &page : Waiting)
        toAnalyze += page->State == slotPageReady ? 1 : 0;
    const std::array<int, 6> now{QueueCount(), downloading, toAnalyze, DoneCount, RequeueCount, ErrorCount};
    const bool changed = now != LastReported;
    if (changed) {
        LastReported = now;
        if (Statistics)
            Statistics(now[0], now[1], now[2], now[3], now[4], now[5]);
    }

    // The scan is over on the first tick that finds nothing queued, fetching or waiting
    // to be handled, once the counts it last reported are the final ones.
    const bool finished = QueueCount() == 0 && downloading == 0 && !busy && !changed;
    // Between ticks the main thread's own event loop runs, so the tick need not pump
    // events itself.
    if (finished) {
        m_scanEnded = true;
        if (ScanFinished)
            ScanFinished();
        return;
    }
    m_inTick = false;
    if (workWaiting())
        RequestTick();
}
