// Throughput of page analysis (all passes, link handling and events included) on a
// realistic documentation page of about 100 KB and on a 5 MB index page.

#include "engine/crawl/fetchscheduler.h"
#include "engine/crawl/pageanalysis.h"
#include "engine/crawl/scanstate.h"
#include "engine/httpscan.h"
#include "engine/analysis/htmltokenizer.h"
#include "engine/analysis/pagelinks.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

const char *const words[] = {"the",  "engine", "reads",    "every", "page",   "and",      "finds",  "links",
                             "with", "a",      "scanner",  "that",  "knows",  "patterns", "of",     "text",
                             "file", "types",  "download", "site",  "folder", "options",  "search", "depth"};

// Appends `count` words, each followed by a space, so a count of 4 gives four words and a trailing
// space. Each word takes one draw from `rng`, so every call moves the generator on for the rest of
// the page.
std::string sentence(std::mt19937 &rng, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) {
        s += words[rng() % std::size(words)];
        s += ' ';
    }
    return s;
}

// A page shaped like generated documentation: a head with title, metas and style sheets, a
// navigation bar, sections of prose with inline links and code, images and file links.
// Links point into a site of `pages` pages, with fragments, so that an index page repeats
// many of its targets.
std::string makePage(std::size_t targetSize, int pages, unsigned seed) {
    // The seed fixes the whole draw sequence. Every caller passes seed 1, so a given size and page
    // count always yields the same page.
    std::mt19937 rng(seed);
    std::string p = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                    "<title>Library reference &mdash; documentation</title>\n"
                    "<link rel=\"stylesheet\" href=\"../_static/pygments.css\" type=\"text/css\" />\n"
                    "<link rel=\"stylesheet\" href=\"../_static/default.css\" type=\"text/css\" />\n"
                    "<script type=\"text/javascript\" src=\"../_static/doctools.js\"></script>\n"
                    "<link rel=\"index\" title=\"Index\" href=\"../genindex.html\" />\n</head>\n<body>\n"
                    "<div class=\"related\" role=\"navigation\"><ul>\n";
    // Thirty navigation links, the same on every page, come before any random content.
    for (int i = 0; i < 30; ++i)
        p += "  <li class=\"right\"><a href=\"../section" + std::to_string(i) +
             "/index.html\" title=\"Section " + std::to_string(i) + "\">section " + std::to_string(i) +
             "</a> |</li>\n";
    p += "</ul></div>\n<div class=\"body\" role=\"main\">\n";
    int n = 0;
    // Whole blocks are appended until the size reaches `targetSize`, so the page ends somewhat
    // past the target, plus the closing tags.
    while (p.size() < targetSize) {
        // Drawn on every pass, even for blocks that don't use it. Moving this draw into the cases
        // would change the later random values and so the page.
        const int target = static_cast<int>(rng() % pages);
        // Cases 0 to 3 each come one time in eight. The default takes the other four values, so
        // about half the blocks are prose with an internal link carrying one of 40 fragments.
        switch (rng() % 8) {
        case 0:
            p += "<h2 id=\"s" + std::to_string(n) + "\">" + sentence(rng, 4) + "</h2>\n";
            break;
        case 1:
            p += "<pre><span class=\"n\">value</span> <span class=\"o\">=</span> <span class=\"mi\">" +
                 std::to_string(n) + "</span></pre>\n";
            break;
        case 2:
            // `target % 50` limits the page to 50 distinct image names, so images repeat often.
            p += "<p><img src=\"../_images/fig" + std::to_string(target % 50) +
                 ".png\" alt=\"figure\" width=\"400\" /> " + sentence(rng, 12) + "</p>\n";
            break;
        case 3:
            // Each download block adds two links, a .zip and a .pdf, for the same target number.
            p += "<p>Get <a class=\"reference download\" href=\"../_downloads/file" + std::to_string(target) +
                 ".zip\">the archive</a> or the <a href=\"../_downloads/doc" + std::to_string(target) +
                 ".pdf\">printable copy</a>.</p>\n";
            break;
        default:
            p += "<p>" + sentence(rng, 10) + "<a class=\"reference internal\" href=\"../lib/page" +
                 std::to_string(target) + ".html#sec-" + std::to_string(rng() % 40) +
                 "\"><code class=\"xref\"><span class=\"pre\">item" + std::to_string(n) +
                 "</span></code></a> " + sentence(rng, 14) + "</p>\n";
            break;
        }
        ++n;
    }
    p += "</div>\n</body>\n</html>\n";
    return p;
}

// The handlers add string lengths into `sink`, which is passed to `DoNotOptimize` after the loop.
// This gives each event visible work the optimizer cannot drop.
struct Engine {
    THttpScan scan;
    std::size_t sink = 0;
    Engine() {
        scan.OnPageReceived = [this](THttpScan &, const std::string &, const std::string &Url,
                                     const std::string &,
                                     const std::string &Body) { sink += Url.size() + Body.size(); };
        scan.OnMetaTag = [this](THttpScan &, const std::string &, const std::string &,
                                const std::string &Type, const std::string &, const std::string &,
                                const std::string &, const std::string &, const std::string &,
                                const std::string &) { sink += Type.size(); };
        scan.OnLinkFound = [this](THttpScan &, const std::string &UrlFound, const std::string &,
                                  const std::string &, const std::string &, const std::string &,
                                  const std::string &, const std::string &, const std::string &, int,
                                  std::string &, char, int, bool &) { sink += UrlFound.size(); };
        scan.setMaxQueueSize(1000000);
        scan.setDepthSearchLevel(50);
        // Same host as the page URL set in `analyse`.
        scan.Impl().StartUrl.Crack("http://docs.example.com/");
    }
};

// The body is built once, before any timing, and reused by every iteration.
void analyse(benchmark::State &state, std::size_t size, int pages, bool modern = false) {
    Engine engine;
    TCrawlOptions options;
    options.ModernMarkup = modern;
    engine.scan.setCrawlOptions(options);
    TImpl &impl = engine.scan.Impl();
    TFetchSlot slot;
    slot.Sender = &engine.scan;
    slot.Body = makePage(size, pages, 1);
    for (auto _ : state) {
        // Every iteration sees the page as new: the first page of a scan.
        state.PauseTiming();
        // Without this reset, links found in the first iteration would already be known in the
        // next, and later iterations would measure less work than the first page of a scan.
        impl.Visited.Clear();
        impl.Hosts.Clear();
        impl.Fetcher->Queue.Clear();
        // Set again each iteration, untimed, so that each call to `AnalysePage` starts from the
        // same URL.
        slot.Url.Crack("http://docs.example.com/library/reference.html");
        state.ResumeTiming();
        AnalysePage(impl, slot);
    }
    // Reading `sink` here keeps the handlers' additions from being removed as dead code.
    benchmark::DoNotOptimize(engine.sink);
    // Bytes are iterations times body size, so the report shows throughput. For example, 10
    // iterations of a 5,000,000-byte page give 50,000,000 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(slot.Body.size()));
    // The state is cleared at the start of each iteration, so these counters describe only the
    // last iteration's analysis.
    state.counters["links_queued"] = impl.Fetcher->Queue.Count();
    state.counters["links_handled"] = static_cast<double>(impl.Visited.Count());
}

// The tokenizer alone, without link handling: where analysis time goes on a page.
void BM_Tokenize5MB(benchmark::State &state) {
    const std::string body = makePage(5 * 1000 * 1000, 3000, 1);
    std::size_t tags = 0;
    for (auto _ : state) {
        THtmlTokenizer tokenizer(body);
        // Counts start tags until the tokenizer returns `End`. The count is added from a `bool`
        // comparison, one per start tag.
        for (THtmlToken t; (t = tokenizer.Next()) != THtmlToken::End;)
            tags += t == THtmlToken::StartTag;
    }
    benchmark::DoNotOptimize(tags);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}

// The candidate links of the page, before link handling.
void BM_FindPageLinks5MB(benchmark::State &state) {
    const std::string body = makePage(5 * 1000 * 1000, 3000, 1);
    TPageLinks links;
    TPageLinkOptions options;
    // The argument comes from `Arg(0)` and `Arg(1)` in the registration below, so the benchmark
    // runs once without the modern-markup pass and once with it.
    options.ModernMarkup = state.range(0) != 0;
    for (auto _ : state) {
        // The same `links` object is reused by every call.
        FindPageLinks(body, options, links);
        benchmark::DoNotOptimize(links.Links.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}

void BM_AnalysePage100KB(benchmark::State &state) {
    // A page of about 100,000 bytes linking into 400 targets.
    analyse(state, 100 * 1000, 400);
}
void BM_AnalysePage5MB(benchmark::State &state) {
    analyse(state, 5 * 1000 * 1000, 3000);
}
// The same with the modern-markup pass, which must keep analysis at 0.8 GB/s or more.
void BM_AnalysePage5MBModernMarkup(benchmark::State &state) {
    analyse(state, 5 * 1000 * 1000, 3000, true);
}

} // namespace

BENCHMARK(BM_AnalysePage100KB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnalysePage5MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalysePage5MBModernMarkup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tokenize5MB)->Unit(benchmark::kMillisecond);
// Registered twice, with arguments 0 and 1, the value read by `state.range(0)`.
BENCHMARK(BM_FindPageLinks5MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    // Constructed before any benchmark runs and alive until `main` returns, so every benchmark
    // runs with an application object in place.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
