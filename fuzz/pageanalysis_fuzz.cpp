// Page analysis and link handling over arbitrary page bodies and engine settings. No
// network: the page is handed to analysis directly, as the scheduler would hand it.
//
// Input layout: byte 0 holds switches, byte 1 the scope settings, byte 2 the depths,
// byte 3 picks the page URL (bits 0-2), the page's depth (bits 3-4), modern markup (bit 5)
// and a hostile page (bit 6: the rest repeated inside one srcset, style and url( until the
// page holds a million candidates' worth, then left inside an open quote, script and
// comment); the rest is the page body. Seeds with hostile srcset lists, unbalanced url(,
// a million candidates and markup the tokenizer must read as the standard does are in
// corpus/pageanalysis.

#include "engine/analysis/htmltokenizer.h"
#include "engine/analysis/pagelinks.h"
#include "engine/analysis/refusal.h"
#include "engine/crawl/crawlextras.h"
#include "engine/crawl/fetchscheduler.h"
#include "engine/crawl/pageanalysis.h"
#include "engine/crawl/scanstate.h"
#include "engine/httpscan.h"

#include <QCoreApplication>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

struct Harness {
    int argc = 1;
    char name[8] = "fuzz";
    char *argv[2] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<THttpScan> scan;
    std::size_t sink = 0;
    int linksLeftBeforeStop = -1;
    bool dropWrites = false;
    bool keepPages = true;
};

Harness *harness = nullptr;

const std::array<const char *, 8> pageUrls = {
    "http://example.com/",
    "http://example.com/docs/guide/index.html",
    "https://Example.com:8443/a/b/",
    "http://example.com/robots.txt",
    "http://127.0.0.1:8080/x.php?id=1&b=2",
    "ftp://files.example.com/pub/",
    "http://example.com/dir",
    "not a url",
};

void wireEvents(Harness &h) {
    THttpScan &scan = *h.scan;
    scan.OnPageReceived = [&h](THttpScan &, const std::string &Host, const std::string &Url,
                               const std::string &Head, const std::string &Body) {
        h.sink += Host.size() + Url.size() + Head.size() + Body.size();
    };
    scan.OnMetaTag = [&h](THttpScan &, const std::string &Url, const std::string &Referrer,
                          const std::string &Type, const std::string &A1, const std::string &V1,
                          const std::string &A2, const std::string &V2, const std::string &A3,
                          const std::string &V3) {
        h.sink += Url.size() + Referrer.size() + Type.size() + A1.size() + V1.size() + A2.size() + V2.size() +
                  A3.size() + V3.size();
    };
    scan.OnLinkFound = [&h](THttpScan &Sender, const std::string &UrlFound, const std::string &TypeLink,
                            const std::string &FromUrl, const std::string &HostName,
                            const std::string &UrlPath, const std::string &UrlPathWithFile,
                            const std::string &FileName, const std::string &ExtraInfos, int Port,
                            std::string &WriteToFile, char HrefOrSrc, int CountArea, bool &FollowIfHtmlLink) {
        h.sink += UrlFound.size() + TypeLink.size() + FromUrl.size() + HostName.size() + UrlPath.size() +
                  UrlPathWithFile.size() + FileName.size() + ExtraInfos.size() +
                  static_cast<std::size_t>(Port) + static_cast<std::size_t>(HrefOrSrc) +
                  static_cast<std::size_t>(CountArea);
        if (h.dropWrites)
            WriteToFile = (UrlFound.size() % 2) ? std::string() : std::string("custom line");
        if (!h.keepPages)
            FollowIfHtmlLink = false;
        if (h.linksLeftBeforeStop > 0 && --h.linksLeftBeforeStop == 0)
            Sender.Impl().Fetcher->StopRequested = true;
    };
    scan.OnLog = [&h](THttpScan &, const std::string &Message) { h.sink += Message.size(); };
    scan.OnError = [&h](THttpScan &, const std::string &Url, std::uint32_t, const std::string &Message,
                        const std::string &Reason) { h.sink += Url.size() + Message.size() + Reason.size(); };
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    harness = new Harness; // lives for the whole process
    harness->app = std::make_unique<QCoreApplication>(harness->argc, harness->argv);
    harness->scan = std::make_unique<THttpScan>();
    wireEvents(*harness);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
    if (Size < 4)
        return 0;
    Harness &h = *harness;
    THttpScan &scan = *h.scan;
    TImpl &impl = scan.Impl();
    TFetchScheduler &fetcher = *impl.Fetcher;

    const std::uint8_t switches = Data[0], scope = Data[1], depths = Data[2];
    impl.AllowRedirect = switches & 1;
    impl.KeywordsFilterEnabled = switches & 2;
    impl.KeywordsLimiterEnabled = switches & 4;
    impl.TypeFilterEnabled = switches & 8;
    impl.SeekRobotsTxt = switches & 16;
    impl.LogsEnabled = switches & 32;
    h.dropWrites = switches & 64;
    h.keepPages = !(switches & 128);
    if (impl.KeywordsLimiterEnabled)
        scan.SetKeywordsLimiter((scope & 128) ? "docs\nzip" : "");
    scan.SetTypeFilter((scope & 64) ? "htm\nzip\njpg" : "gif");
    impl.LinkScan = static_cast<TLinkScan>((scope & 3) % 3);
    impl.LinkReport = static_cast<TLinkReport>(((scope >> 2) & 3) % 3);
    h.linksLeftBeforeStop = (scope & 32) ? 1 + ((scope >> 4) & 1) : -1;
    fetcher.DepthSearchLevel = 1 + (depths & 3);
    impl.MaxQueueSize = 10 + ((depths >> 2) & 7);
    impl.StartUrl.Crack((depths & 32) ? "http://other.example.org/" : "http://example.com/docs/");

    // A results file that accepts every line, or one that refuses them.
    if (depths & 64) {
        impl.ResultsFile.open((depths & 128) ? "/dev/full" : "/dev/null", std::ios::out | std::ios::binary);
        impl.ResultsFileOpen = impl.ResultsFile.is_open();
    }

    TFetchSlot slot;
    slot.Sender = &scan;
    slot.Url.Crack(pageUrls[Data[3] % pageUrls.size()]);
    slot.Depth = 1 + ((Data[3] >> 3) & 3);
    slot.Referrer = "http://example.com/";
    slot.Headers = "GET / HTTP/1.1\r\n";
    slot.Body.assign(reinterpret_cast<const char *>(Data + 4), Size - 4);
    if ((Data[3] & 64) && !slot.Body.empty()) {
        // Hostile lengths: one attribute value of millions of bytes made of the input.
        const std::string piece = slot.Body;
        std::string page = "<img srcset=\"";
        while (page.size() < 8 * 1000 * 1000)
            page += piece;
        page += "\" style=\"background:url(";
        page += "\"><script><!--<script>" + piece + "<a href='" + piece;
        slot.Body = page;
    }
    impl.Extras->Options.ModernMarkup = Data[3] & 32;

    AnalysePage(impl, slot);

    // The tokenizer alone: names in lower case, no attribute name twice on a tag; and the
    // link finder: no candidate empty, longer than an address may be, or holding a tab or
    // line break. A refusal check of the same bytes stays within its own bounds.
    {
        THtmlTokenizer tokenizer(slot.Body);
        for (THtmlToken t; (t = tokenizer.Next()) != THtmlToken::End;) {
            if (t != THtmlToken::StartTag && t != THtmlToken::EndTag)
                continue;
            for (char c : tokenizer.TagName())
                if (c >= 'A' && c <= 'Z')
                    std::abort();
            const auto attributes = tokenizer.Attributes();
            for (std::size_t i = 0; i < attributes.size() && i < 64; ++i)
                for (std::size_t k = 0; k < i; ++k)
                    if (attributes[i].Name == attributes[k].Name)
                        std::abort();
        }
        TPageLinkOptions options;
        options.ModernMarkup = true;
        static TPageLinks links;
        FindPageLinks(slot.Body, options, links);
        for (const TPageLink &link : links.Links)
            if (link.Value.empty() || link.Value.size() > 32000 ||
                link.Value.find_first_of("\t\n\r") != std::string_view::npos)
                std::abort();
    }
    h.sink += RefusalSign(403, slot.Body, slot.Body).size();

    // Each input is a scan of its own, except that the visited list (whose clearing
    // rebuilds a table sized for a whole scan) is emptied only once it has grown: it only
    // makes links already seen drop out, and a crash input replays on an empty list.
    if (impl.ResultsFileOpen)
        impl.ResultsFile.close();
    impl.ResultsFile.clear();
    impl.ResultsFileOpen = false;
    if (impl.Visited.Count() > 2000)
        impl.Visited.Clear();
    impl.Hosts.Clear();
    fetcher.Queue.Clear();
    fetcher.StopRequested = false;
    return 0;
}
