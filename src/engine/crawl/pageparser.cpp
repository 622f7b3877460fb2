/*
 * Reads pages' links on one worker thread: Submit queues a page and wakes the worker, run takes
 * pages in order and fills each through ReadPage outside the lock, then marks it Done under the
 * lock and wakes every Wait. The returned shared pointer keeps a page alive for the caller while
 * the worker still holds it.
 */
#include "engine/crawl/pageparser.h"

#include "engine/analysis/linktype.h"
#include "engine/analysis/pagetext.h"
#include "url/crackurl.h"

void ReadPage(TParsedPage &Page) {
    FindPageLinks(Page.Body, Page.Options, Page.Links);
    const std::size_t count = Page.Links.Links.size();
    Page.Resolved.resize(count);
    Page.ResolvedText.clear();
    // The links resolve against the page, and after a base address against that, as link
    // handling resolves them on the main thread.
    TCrackUrl base;
    base.Crack(Page.PageUrl);
    TUrlBase against;
    against.Set(base.Url());
    std::string link, resolved, type;
    for (std::size_t i = 0; i < count; ++i) {
        const TPageLink &l = Page.Links.Links[i];
        link.assign(l.Value);
        // A base link re-targets every link after it, and itself too, since it is resolved after
        // the Set.
        if (l.Kind == MarkBase) {
            base.Crack(link);
            against.Set(base.Url());
        }
        // Reset to "0" for each link, so one link's type does not carry into the next.
        type.assign(1, '0');
        ResolveLink(link, against, resolved, type);
        TParsedPage::TResolved &r = Page.Resolved[i];
        // Offsets rather than views, because ResolvedText may reallocate as later texts are
        // appended.
        r.Start = Page.ResolvedText.size();
        r.Length = resolved.size();
        // Type points at string literals, never into type, which the next link overwrites.
        r.Type = type == "mail" ? "mail" : type == "call" ? "call" : "0";
        Page.ResolvedText.append(resolved);
    }
}

TPageParser::TPageParser() : m_worker([this] { run(); }) {}

TPageParser::~TPageParser() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stopping = true;
        m_queue.clear();
    }
    m_work.notify_all();
    m_worker.join();
}

std::shared_ptr<TParsedPage> TPageParser::Submit(std::string Body, std::string PageUrl,
                                                 const TPageLinkOptions &Options) {
    auto page = std::make_shared<TParsedPage>();
    page->Body = std::move(Body);
    page->PageUrl = std::move(PageUrl);
    page->Options = Options;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_queue.push_back(page);
    }
    m_work.notify_one();
    return page;
}

void TPageParser::Wait(TParsedPage &Page) {
    std::unique_lock<std::mutex> hold(m_lock);
    m_done.wait(hold, [&] { return Page.Done; });
}

void TPageParser::run() {
    for (;;) {
        std::shared_ptr<TParsedPage> page;
        {
            std::unique_lock<std::mutex> hold(m_lock);
            m_work.wait(hold, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            page = std::move(m_queue.front());
            m_queue.pop_front();
        }
        ReadPage(*page);
        {
            std::lock_guard<std::mutex> hold(m_lock);
            // Done is set under the same lock that Wait's predicate reads it under, so a waiter
            // cannot miss the wake.
            page->Done = true;
        }
        m_done.notify_all();
    }
}
