#pragma once

#include "engine/analysis/pagelinks.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Pages read on a worker thread. A page's candidate links, and the URLs they resolve to,
// are pure functions of its body and address, so they are worked out while the main
// thread is busy with the pages before it; the main thread then only looks them up,
// reports and queues them, in the order it always did. Nothing of the engine's state is
// touched on the worker: a job owns its body and hands its results back in one step.

// One page's reading: filled in by the worker, read by the main thread once Done.
struct TParsedPage {
    std::string Body;        // the page, owned while it is read
    std::string PageUrl;     // the address its links are read against, unless it names a base
    TPageLinkOptions Options;
    TPageLinks Links;
    // For each link: what it resolves to against the page or its base address (empty
    // when it does not resolve), and the type resolving gave it ("mail", "call", or "0"
    // for one still to be typed). The texts lie one after another in ResolvedText.
    struct TResolved {
        std::size_t Start = 0, Length = 0;
        const char *Type = "0";
    };
    std::string ResolvedText;
    std::vector<TResolved> Resolved;
    std::string_view ResolvedOf(std::size_t Index) const {
        return std::string_view(ResolvedText).substr(Resolved[Index].Start, Resolved[Index].Length);
    }
    bool Done = false; // under the parser's lock
};

// Reads one page in full: the links and what each resolves to. What the worker runs.
void ReadPage(TParsedPage &Page);

class TPageParser {
public:
    TPageParser();
    ~TPageParser(); // waits for the page being read, drops the rest
    TPageParser(const TPageParser &) = delete;
    TPageParser &operator=(const TPageParser &) = delete;

    std::shared_ptr<TParsedPage> Submit(std::string Body, std::string PageUrl, const TPageLinkOptions &Options);
    // Blocks until Page has been read.
    void Wait(TParsedPage &Page);

private:
    void run();

    std::mutex m_lock;
    std::condition_variable m_work, m_done;
    std::deque<std::shared_ptr<TParsedPage>> m_queue;
    bool m_stopping = false;
    std::thread m_worker; // last: started once the members above exist
};
