#pragma once

#include <memory>
#include <string>
#include <vector>

struct TImpl;
struct TFetchSlot;
struct TRenderResult;
class TRenderer;

// Runs the scripts of fetched pages in a headless browser when the crawl options ask for
// it: one browser per scan, started at its first page and ended with the scan or at
// Stop. A page whose tab fails or runs out of time is read as fetched, with one error
// line. Main thread only.
class TPageRender {
public:
    explicit TPageRender(TImpl &Impl);
    ~TPageRender();

    // The scheduler's hook: true when Slot's page went to a tab; the scheduler hears of its
    // return through RenderEnded.
    bool Take(TFetchSlot &Slot);
    // Ends the browser (within a second); every page in it is back as fetched.
    void Stop();
    // The scan is over: the browser ends, and the next scan starts its own.
    void ScanEnded();

private:
    void pageBack(TFetchSlot &Slot, TRenderResult Result);
    void error(const TFetchSlot &Slot, const std::string &Reason);

    TImpl &m_impl;
    std::unique_ptr<TRenderer> m_renderer;
    std::vector<TFetchSlot *> m_pages; // the slots whose pages are in tabs
    bool m_missingReported = false;
};

// Of the requests a rendered page made itself, those that are links of the page: where it
// sent the browser, the images, media and fonts it asked for, and any other request for
// an address with a file name extension; sorted and without repeats, so that the scan's
// course does not depend on the order the browser made them in. The page itself is left out.
struct TRequestedUrl;
std::vector<std::string> RequestedLinksOf(const std::vector<TRequestedUrl> &Requested,
                                          const std::string &PageUrl);
