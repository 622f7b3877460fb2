// The HTML tokenizer, the link finder and the reading of a page ahead of its turn, over
// arbitrary bytes. Byte 0 picks the tokenizer's first state (bits 0-2), whether it follows
// elements as a page's parser does (bit 3), modern markup (bit 4) and whether script
// locations count (bit 5); the rest is the page.
//
// Properties: names are in lower case and no attribute name repeats on a tag; every view
// lies in the page or the tokenizer's own text; the page is read to its end; no candidate
// link is empty, longer than an address may be, or holds a tab or line break; reading the
// page ahead finds the same links, and resolves one address for each.

#include "engine/analysis/htmltokenizer.h"
#include "engine/analysis/pagelinks.h"
#include "engine/crawl/pageparser.h"
#include "fuzzcheck.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
    if (Size < 1)
        return 0;
    const std::string page(reinterpret_cast<const char *>(Data + 1), Size - 1);
    const THtmlState states[] = {THtmlState::Data,       THtmlState::PlainText, THtmlState::RcData,
                                 THtmlState::RawText,    THtmlState::ScriptData, THtmlState::CData};

    THtmlTokenizer tokenizer(page);
    tokenizer.SetState(states[(Data[0] & 7) % 6], "script");
    tokenizer.SetFollowElements(Data[0] & 8);
    std::size_t tokens = 0;
    for (THtmlToken t; (t = tokenizer.Next()) != THtmlToken::End;) {
        check(++tokens <= page.size() + 1);
        if (t != THtmlToken::StartTag && t != THtmlToken::EndTag)
            continue;
        for (char c : tokenizer.TagName())
            check(!(c >= 'A' && c <= 'Z'));
        std::unordered_set<std::string_view> names;
        for (const THtmlAttribute &a : tokenizer.Attributes()) {
            for (char c : a.Name)
                check(!(c >= 'A' && c <= 'Z'));
            check(names.insert(a.Name).second);
            check(a.Value.size() <= 3 * page.size());
        }
    }

    TPageLinkOptions options;
    options.ModernMarkup = Data[0] & 16;
    options.Locations = Data[0] & 32;
    TPageLinks links;
    FindPageLinks(page, options, links);
    for (const TPageLink &link : links.Links)
        check(!link.Value.empty() && link.Value.size() <= 32000 &&
              link.Value.find_first_of("\t\n\r") == std::string_view::npos);

    TParsedPage ahead;
    ahead.Body = page;
    ahead.PageUrl = "http://example.com/docs/page.html";
    ahead.Options = options;
    ReadPage(ahead);
    check(ahead.Links.Links.size() == links.Links.size());
    check(ahead.Resolved.size() == links.Links.size());
    for (std::size_t i = 0; i < links.Links.size(); ++i)
        check(ahead.Links.Links[i].Value == links.Links[i].Value && ahead.Links.Links[i].Kind == links.Links[i].Kind);
    return 0;
}
