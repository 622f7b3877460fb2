/*
 * Collects a page's candidate links by walking the tokens of an HTML tokenizer. Each start tag's
 * attributes are routed by their first letter to handlers that clean the value and append it, with
 * its kind, to the caller's TPageLinks. The raw text of a classic script block goes to the script
 * scanner, and, with modern markup, the text of a <style> block goes to the CSS scanner. Finder
 * holds the page, options and output for one call, plus scratch buffers that every value reuses.
 * Views into the page are stored as they are, while decoded values are copied into Out.Storage.
 */
#include "engine/analysis/pagelinks.h"

#include "engine/analysis/cssurls.h"
#include "engine/analysis/htmltokenizer.h"
#include "engine/analysis/linkvalue.h"
#include "engine/analysis/pagetext.h"
#include "engine/analysis/scriptlinks.h"
#include "url/asciitext.h"

namespace {

// Whether a space-separated list (a rel attribute) holds Word (in capitals), in any
// letter case.
bool hasToken(std::string_view List, std::string_view Word) {
    // Walks the list one token at a time, skipping blanks and then taking the run of non-blanks.
    // The length check first makes the prefix match a whole-token match, so rel="Alternate
    // StyleSheet" finds STYLESHEET while "STYLESHEETS" does not. A trailing blank yields an empty
    // token, which never matches.
    std::size_t i = 0;
    while (i < List.size()) {
        while (i < List.size() && IsHtmlSpace(List[i]))
            ++i;
        const std::size_t start = i;
        while (i < List.size() && !IsHtmlSpace(List[i]))
            ++i;
        const std::string_view token = List.substr(start, i - start);
        if (token.size() == Word.size() && MatchesNoCaseAt(token, 0, Word))
            return true;
    }
    return false;
}

class Finder {
public:
    Finder(std::string_view Page, const TPageLinkOptions &Options, TPageLinks &Out)
        : m_page(Page), m_options(Options), m_out(Out) {}

    // A linked style sheet: the whole text is CSS.
    void runStyleSheet() { css(m_page, true); }

    void run() {
        // The filter letters are the first letters of those names, matching the switch in
        // startTag, so a name added there needs its letter here too.
        THtmlTokenizer tokenizer(m_page);
        // The names read below: href, xlink:href, src, srcset, style, background, data,
        // data-src(set), value, poster, content, on*; and type, rel, property, name.
        tokenizer.SetAttributeFilter("hxsbdvpcotrn");
        // Says whether the next RawText belongs to a script or a style start tag. It is reset on
        // every start tag and after each RawText, so text counts only right after its own tag.
        enum { Other, Script, Style } raw = Other;
        bool classicScript = false;
        // Nesting depth of open, non-self-closing <template> tags. A nested <template> is counted
        // before the depth test below, so its own end tag cannot close the outer one early. While
        // the depth is above zero, start tags are skipped entirely: no attributes and no
        // AreaStarts.
        int templates = 0;
        for (THtmlToken token; (token = tokenizer.Next()) != THtmlToken::End;) {
            if (token == THtmlToken::StartTag) {
                const std::string_view name = tokenizer.TagName();
                raw = Other;
                if (name == "template") {
                    if (!tokenizer.SelfClosing())
                        ++templates;
                    continue;
                }
                if (templates > 0)
                    continue; // inert until a script copies it into the page
                if (name == "script") {
                    raw = Script;
                    // Decided at the start tag: a block with type="application/json" gets false,
                    // so its body is never scanned.
                    classicScript = IsClassicScriptType(tokenizer.Attribute("type"));
                } else if (name == "style") {
                    raw = Style;
                }
                startTag(tokenizer, name);
            } else if (token == THtmlToken::EndTag) {
                // Decrements only when above zero, so a stray </template> cannot drive the count
                // negative and hide the rest of the page.
                if (tokenizer.TagName() == "template" && templates > 0)
                    --templates;
            } else if (token == THtmlToken::RawText) {
                // Style text counts only with modern markup; Block is true there so its @imports
                // land in StyleSheets as well.
                if (templates == 0 && raw == Script && classicScript)
                    script(tokenizer.Text());
                else if (templates == 0 && raw == Style && m_options.ModernMarkup)
                    css(tokenizer.Text(), true);
                raw = Other;
            }
        }
    }

private:
    // Pointer comparison: true only when the view lies wholly inside the page buffer.
    bool inPage(std::string_view Text) const {
        return Text.data() >= m_page.data() && Text.data() + Text.size() <= m_page.data() + m_page.size();
    }

    // A view that outlives the token it came from.
    std::string_view keep(std::string_view Text) {
        // A piece of the page stays valid as long as the page does. Anything else (text in
        // m_scratch, or the script scanner's string) would dangle after the next value, so it is
        // copied into Storage. A deque's emplace_back leaves earlier elements in place, so earlier
        // views stay valid.
        if (inPage(Text))
            return Text;
        return m_out.Storage.emplace_back(Text);
    }

    void add(char Kind, std::string_view Value, bool StyleSheet = false) {
        std::string_view candidate;
        // A value CleanLinkValue rejects adds nothing; the cleaned text may live in m_scratch.
        if (!CleanLinkValue(Value, Kind, candidate, m_scratch))
            return;
        SplitCandidates(candidate, m_parts);
        for (std::string_view part : m_parts) {
            const std::string_view kept = keep(part);
            m_out.Links.push_back({Kind, kept});
            // The very same kept view goes into both lists, which is what IsStyleSheetOf relies on
            // when it compares data pointer and size.
            if (StyleSheet)
                m_out.StyleSheets.push_back(kept);
        }
    }

    void script(std::string_view Text) {
        // openWin targets are always kept as hrefs; location forms count only when
        // Options.Locations allows them.
        FindScriptLinks(Text, [this](TScriptLink Kind, std::string_view Link) {
            if (Kind == TScriptLink::OpenWindow)
                add(MarkHref, Link);
            else if (m_options.Locations)
                add(MarkLocation, Link);
        });
    }

    void css(std::string_view Text, bool Block) {
        FindCssLinks(Text, [this, Block](std::string_view Link, bool Import) {
            // Only an @import inside a block (a <style> element or a whole sheet) names a style
            // sheet; links from a style attribute are plain MarkSrc.
            add(MarkSrc, Link, Import && Block);
        });
    }

    // Each URL of a srcset list: candidates are separated by commas; a candidate is a URL
    // followed by optional descriptors. A URL ending in commas ends its candidate there.
    void srcset(std::string_view List) {
        // Trace of "a.jpg 1x, b.jpg 2x": "a.jpg" is added and " 1x" is skipped up to the comma;
        // the next turn skips ", " and adds "b.jpg". In "a.jpg,b.jpg" there is no blank, so the
        // single URL "a.jpg,b.jpg" is added.
        std::size_t i = 0;
        const std::size_t n = List.size();
        while (i < n) {
            while (i < n && (IsHtmlSpace(List[i]) || List[i] == ','))
                ++i;
            if (i >= n)
                break;
            const std::size_t start = i;
            while (i < n && !IsHtmlSpace(List[i]))
                ++i;
            std::string_view url = List.substr(start, i - start);
            // "a.jpg, b.jpg" gives "a.jpg," here. The commas are stripped, and the loop continues
            // without a descriptor scan, since the comma already ended the candidate.
            if (!url.empty() && url.back() == ',') {
                while (!url.empty() && url.back() == ',')
                    url.remove_suffix(1);
                addOne(url);
                continue;
            }
            addOne(url);
            int depth = 0; // descriptors up to the next comma outside parentheses
            while (i < n && (List[i] != ',' || depth > 0)) {
                if (List[i] == '(')
                    ++depth;
                else if (List[i] == ')' && depth > 0)
                    --depth;
                ++i;
            }
        }
    }

    // One address that is never a comma-joined list (a srcset URL may hold commas).
    void addOne(std::string_view Value) {
        std::string_view candidate;
        // Unlike add, this applies no SplitCandidates and never marks a style sheet.
        if (CleanLinkValue(Value, MarkSrc, candidate, m_scratch))
            m_out.Links.push_back({MarkSrc, keep(candidate)});
    }

    void startTag(const THtmlTokenizer &Tag, std::string_view Name) {
        // Counted for every such start tag, whatever its attributes.
        if (Name == "a" || Name == "option" || Name == "frame" || Name == "applet")
            ++m_out.AreaStarts;
        const bool modern = m_options.ModernMarkup;
        for (const THtmlAttribute &a : Tag.Attributes()) {
            const std::string_view n = a.Name;
            if (n.empty())
                continue;
            // Dispatch on the first letter keeps most attributes to one character test.
            switch (n[0]) {
            case 'h':
                if (n == "href")
                    href(Tag, Name, a.Value);
                break;
            case 'x':
                if (n == "xlink:href")
                    add(MarkHref, a.Value);
                break;
            case 's':
                if (n == "src")
                    add(MarkSrc, a.Value);
                else if (modern && n == "srcset")
                    srcset(a.Value);
                else if (modern && n == "style")
                    css(a.Value, false);
                break;
            case 'b':
                if (n == "background")
                    add(MarkSrc, a.Value);
                break;
            case 'd':
                // data counts only on <object>, and value only on <option> or <param>; on other
                // elements these are plain attributes.
                if (n == "data" && Name == "object")
                    add(MarkSrc, a.Value);
                else if (modern && n == "data-src")
                    addOne(a.Value);
                else if (modern && n == "data-srcset")
                    srcset(a.Value);
                break;
            case 'v':
                if (n == "value" && (Name == "option" || Name == "param"))
                    add(MarkValue, a.Value);
                break;
            case 'p':
                if (modern && n == "poster")
                    addOne(a.Value);
                break;
            case 'c':
                if (modern && n == "content" && Name == "meta" && openGraphMedia(Tag))
                    addOne(a.Value);
                break;
            case 'o':
                // Any attribute named on plus at least one letter (onclick, onload), while a bare
                // "on" is excluded.
                if (n.size() > 2 && n[1] == 'n')
                    script(a.Value); // an event attribute is script
                break;
            default:
                break;
            }
        }
    }

    void href(const THtmlTokenizer &Tag, std::string_view Name, std::string_view Value) {
        if (Name == "base") {
            // The first base address of a page is its base, as a browser takes it.
            if (!m_baseSeen) {
                // The flag is set before add, so a first base that CleanLinkValue rejects still
                // blocks every later one.
                m_baseSeen = true;
                add(MarkBase, Value);
            }
            return;
        }
        if (Name == "link") {
            const std::string_view rel = Tag.Attribute("rel");
            // Hints to open a connection name a server, not a page or a file.
            if (hasToken(rel, "PRECONNECT") || hasToken(rel, "DNS-PREFETCH"))
                return;
            // Connection hints return before this, so they never reach Links. A stylesheet link
            // marks a sheet only with modern markup.
            add(MarkHref, Value, m_options.ModernMarkup && hasToken(rel, "STYLESHEET"));
            return;
        }
        // Elsewhere an href is followed or fetched only on these (svg's among them); on
        // other elements, made-up ones included, it is just an attribute.
        if (Name == "a" || Name == "area" || Name == "image" || Name == "use")
            add(MarkHref, Value);
    }

    // Case-insensitive prefix match on property or name, so og:image:url and og:video:secure_url
    // count as well.
    static bool openGraphMedia(const THtmlTokenizer &Tag) {
        for (std::string_view key : {Tag.Attribute("property"), Tag.Attribute("name")})
            if (MatchesNoCaseAt(key, 0, "OG:IMAGE") || MatchesNoCaseAt(key, 0, "OG:VIDEO"))
                return true;
        return false;
    }

    std::string_view m_page;
    const TPageLinkOptions &m_options;
    TPageLinks &m_out;
    // Buffer CleanLinkValue may decode into, reused by every value; that reuse is why keep copies
    // views that are not in the page.
    std::string m_scratch;
    std::vector<std::string_view> m_parts;
    bool m_baseSeen = false;
};

} // namespace

// Storage is cleared too, so every view from a previous call becomes invalid.
void TPageLinks::Clear() {
    Links.clear();
    StyleSheets.clear();
    AreaStarts = 0;
    Storage.clear();
}

void FindPageLinks(std::string_view Page, const TPageLinkOptions &Options, TPageLinks &Out) {
    Out.Clear();
    Finder(Page, Options, Out).run();
}

void FindStyleSheetLinks(std::string_view Css, TPageLinks &Out) {
    Out.Clear();
    // Default options have ModernMarkup false, but runStyleSheet calls css directly with Block
    // true, so @imports still land in StyleSheets.
    const TPageLinkOptions options;
    Finder(Css, options, Out).runStyleSheet();
}
