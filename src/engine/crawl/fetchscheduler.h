#pragma once

#include "engine/crawl/fetchsettings.h"
#include "engine/crawl/fetchslot.h"
#include "engine/crawl/scanevents.h"
#include "engine/crawl/urlqueue.h"
#include "url/crackurl.h"

#include <QObject>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The fetch scheduler: the crawl queue, the fetch slots and the tick that drives them.
// Every member is touched on the main thread only: the page fetches are requests of its
// fetch service on the main thread's event loop, and the ticks come from a timer there.
class TCookieShare;
class TFetchService;
class THostPacer;
class TPageFetch;

class TFetchScheduler : public QObject {
    Q_OBJECT
public:
    // Events are the host's handlers, read when a fetch starts.
    TFetchScheduler(THttpScan &Owner, const TScanEvents &Events);
    ~TFetchScheduler() override;

    void Enqueue(const std::string &Url, const std::string &Referrer, int Area, char LinkKind, int RetryCount,
                 int Depth, int Hops = 0);
    int QueueCount() const;
    // URLs waiting for their turn: the queue and the fetches whose results are not yet
    // handled. The queue limit counts these, so that fetching ahead does not change which
    // links are queued.
    int PendingCount() const;
    // Main thread, from a fetch: Slot's response re-targeted it to Url. The target is
    // queued once every fetch started before Slot has been handled.
    void RedirectFound(TFetchSlot &Slot, const std::string &Url, const std::string &Referrer, int Hops);
    void RequestStop();
    // A slot that RenderPage took holds its page again (rendered or as fetched).
    void RenderEnded(TFetchSlot &Slot);
    // The 50 ms tick of the tick timer; only these ticks count down to the end of a scan.
    void Tick();
    // Asks for an extra tick as soon as the main thread's event loop is free: posted at
    // most once at a time, and never run inside another tick.
    void RequestTick();
    void SetWorking(bool Working);
    // The idle test ended the scan; no tick until the next scan begins.
    bool ScanEnded() const { return m_scanEnded; }

    THttpScan *Owner;
    const TScanEvents *Events;
    bool StopRequested = false;
    int ConcurrentDownloads = 6;
    int DepthSearchLevel = 3;
    bool LeavesFirst = false;
    int Retries = 3;
    // What every fetch started from now on is given.
    FetchSettingsPtr Settings = std::make_shared<const FetchSettings>();
    TOnHttpAuthenticate OnHttpAuthenticate;
    TOnProxyAuthenticate OnProxyAuthenticate;
    int DoneCount = 0;
    int ErrorCount = 0;
    int RequeueCount = 0;
    int Id = 1;
    bool Working = false;
    std::array<int, 6> LastReported{99999, 99999, 99999, 99999, 99999, 99999};
    std::vector<std::unique_ptr<TFetchSlot>> Slots;
    // Fetched results that wait for older fetches to be handled, out of their slots.
    std::vector<std::unique_ptr<TFetchSlot>> Waiting;
    static constexpr int WaitingPerSlot = 8;
    TUrlInQueue Queue;

    // Links to the engine, set by THttpScan at construction.
    std::function<void(TFetchSlot &Slot)> PageReady;
    // A page arrived whole (status 200): it may be read ahead of its turn.
    std::function<void(TFetchSlot &Slot)> PageFetched;
    // A page arrived whole: true when it went to a browser tab to run its scripts, which
    // calls RenderEnded once it is back. Stopping ends every tab (StopRendering).
    std::function<bool(TFetchSlot &Slot)> RenderPage;
    std::function<void()> StopRendering;
    std::function<void(const std::string &Url, int Status, const std::string &Message,
                       const std::string &Referrer, const std::string &Reason)>
        Error;
    std::function<void(int InQueue, int Downloading, int ToAnalyze, int Done, int Retries, int Errors)>
        Statistics;
    std::function<void(bool Working)> WorkingChanged;
    std::function<void(const std::string &Message)> Log; // empty while logs are off
    std::function<void(TFetchSlot &Slot)> HeadComplete;
    // Queues the target of a redirect that set a cookie; LinkKind and Depth are the
    // redirected entry's.
    std::function<void(const std::string &Url, const std::string &Referrer, char LinkKind, int Depth,
                       int Hops)>
        EnqueueRedirect;
    // Called by the tick once the scan has been idle long enough (closes the results
    // file and stops the tick timer).
    std::function<void()> ScanFinished;

    // The requests of every page fetch and the engine-wide cookie store. Declared before
    // the fetches, so that they outlive them.
    TFetchService *Service = nullptr; // the program's one service
    std::shared_ptr<TCookieShare> Cookies;
    // Keeps the requests to one host apart by the politeness delay.
    std::unique_ptr<THostPacer> Pacer;
    // Work beside the queue that the end of a scan waits for (sitemaps being read).
    std::function<bool()> ExtraBusy;
    // The page fetches, each kept until its end has been handed to its slot.
    std::vector<std::unique_ptr<TPageFetch>> Fetches;

private:
    void runTick(bool Timed);
    bool workWaiting() const;
    bool inOrder() const;
    bool mayHandle(const TFetchSlot &Slot) const;
    void handleResult(TFetchSlot &Slot);
    bool park(size_t Index);
    void handleWaiting();
    void flushRedirect(TFetchSlot &Slot);
    void reportError(TFetchSlot &Slot, const std::string &Message);
    bool dispatch(int Index);
    void startFetch(TFetchSlot &Slot);
    int nextEntry() const;
    void resizeSlots();
    void fetchEnded(TFetchSlot &Slot);
    void reapFetches();
    void log(const std::string &Message);

    bool m_inTick = false;          // a tick is running (host handlers may process events)
    bool m_tickPosted = false;      // an extra tick is queued on the event loop
    bool m_scanEnded = false;       // the idle test ended the scan; no extra ticks until the next
    std::uint64_t m_dispatched = 0; // fetches started in this scan, for their Sequence
};
