#include "engine/analysis/modernmarkup.h"

#include <algorithm>
#include <cstring>
#include <string>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// A candidate longer than this is not a link anyone wrote; the classic scanner takes at
// most as much of a value.
constexpr std::size_t MaxCandidate = 32000;
// How far a tag's start is looked for behind one of its attributes.
constexpr std::size_t MaxTagReach = 4096;

char lower(char C) {
    return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
}

bool isSpace(char C) {
    return C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '\f';
}

bool isNameChar(char C) {
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '-' || C == '_';
}

bool equalsNoCase(std::string_view Text, std::string_view Lower) {
    if (Text.size() != Lower.size())
        return false;
    for (std::size_t i = 0; i < Text.size(); ++i)
        if (lower(Text[i]) != Lower[i])
            return false;
    return true;
}

bool containsNoCase(std::string_view Text, std::string_view Lower) {
    return std::search(Text.begin(), Text.end(), Lower.begin(), Lower.end(),
                       [](char a, char b) { return lower(a) == b; }) != Text.end();
}

enum class Attribute { None, SrcSet, Plain, SourceSrc, MetaContent };

Attribute attributeOf(std::string_view Name) {
    if (equalsNoCase(Name, "srcset") || equalsNoCase(Name, "data-srcset"))
        return Attribute::SrcSet;
    if (equalsNoCase(Name, "data-src") || equalsNoCase(Name, "poster"))
        return Attribute::Plain;
    if (equalsNoCase(Name, "src"))
        return Attribute::SourceSrc;
    if (equalsNoCase(Name, "content"))
        return Attribute::MetaContent;
    return Attribute::None;
}

// The tag that holds position At: from its "<" up to At, or empty when no "<" is near.
std::string_view tagBefore(std::string_view Page, std::size_t At) {
    const std::size_t from = At > MaxTagReach ? At - MaxTagReach : 0;
    const void *open = memrchr(Page.data() + from, '<', At - from);
    if (!open)
        return {};
    const std::size_t start = static_cast<std::size_t>(static_cast<const char *>(open) - Page.data());
    return Page.substr(start, At - start);
}

// True when Tag (from its "<") is of element Name.
bool isElement(std::string_view Tag, std::string_view Name) {
    if (Tag.size() < Name.size() + 2)
        return false;
    return equalsNoCase(Tag.substr(1, Name.size()), Name) && isSpace(Tag[1 + Name.size()]);
}

// The whole tag around At, for a meta tag whose property may come after its content.
std::string_view wholeTag(std::string_view Page, std::size_t At) {
    const std::string_view before = tagBefore(Page, At);
    if (before.empty())
        return {};
    const std::size_t start = static_cast<std::size_t>(before.data() - Page.data());
    const std::size_t reach = std::min(Page.size(), At + MaxTagReach);
    const void *close = std::memchr(Page.data() + At, '>', reach - At);
    const std::size_t end =
        close ? static_cast<std::size_t>(static_cast<const char *>(close) - Page.data()) : reach;
    return Page.substr(start, end - start);
}

// The next quote of either kind at or after a position. Answers are kept, so that a page
// full of quotes that are never closed is still searched once and not once per attribute.
class QuoteFinder {
public:
    explicit QuoteFinder(std::string_view Page) : m_page(Page) {}
    std::size_t next(char Quote, std::size_t From) {
        Cache &c = m_cache[Quote == '"' ? 0 : 1];
        if (!(c.valid && c.from <= From && From <= c.at)) {
            const void *found = From < m_page.size()
                                    ? std::memchr(m_page.data() + From, Quote, m_page.size() - From)
                                    : nullptr;
            c = {true, From,
                 found ? static_cast<std::size_t>(static_cast<const char *>(found) - m_page.data())
                       : m_page.size()};
        }
        return c.at;
    }

private:
    struct Cache {
        bool valid = false;
        std::size_t from = 0, at = 0;
    };
    std::string_view m_page;
    Cache m_cache[2];
};

class Emitter {
public:
    explicit Emitter(const std::function<void(std::string_view)> &Found) : m_found(Found) {}

    void operator()(std::string_view Candidate) {
        while (!Candidate.empty() && isSpace(Candidate.front()))
            Candidate.remove_prefix(1);
        while (!Candidate.empty() && isSpace(Candidate.back()))
            Candidate.remove_suffix(1);
        if (Candidate.empty() || Candidate.size() > MaxCandidate)
            return;
        if (Candidate.find('&') == std::string_view::npos) {
            m_found(Candidate);
            return;
        }
        m_text.clear();
        for (std::size_t i = 0; i < Candidate.size(); ++i) {
            if (Candidate[i] == '&' && Candidate.substr(i, 5) == "&amp;") {
                m_text += '&';
                i += 4;
            } else {
                m_text += Candidate[i];
            }
        }
        m_found(m_text);
    }

private:
    const std::function<void(std::string_view)> &m_found;
    std::string m_text;
};

// Each URL of a srcset list: candidates are separated by commas; a candidate is a URL
// followed by optional descriptors. A URL ending in commas ends its candidate there.
void splitSrcSet(std::string_view List, Emitter &Emit) {
    std::size_t i = 0;
    const std::size_t n = List.size();
    while (i < n) {
        while (i < n && (isSpace(List[i]) || List[i] == ','))
            ++i;
        if (i >= n)
            break;
        const std::size_t start = i;
        while (i < n && !isSpace(List[i]))
            ++i;
        std::string_view url = List.substr(start, i - start);
        if (!url.empty() && url.back() == ',') {
            while (!url.empty() && url.back() == ',')
                url.remove_suffix(1);
            Emit(url);
            continue;
        }
        Emit(url);
        // Descriptors up to the next comma outside parentheses.
        int depth = 0;
        while (i < n && (List[i] != ',' || depth > 0)) {
            if (List[i] == '(')
                ++depth;
            else if (List[i] == ')' && depth > 0)
                --depth;
            ++i;
        }
    }
}

// The attribute value that starts after the "=" at Eq; false when there is none (a quote
// never closed, or nothing before the tag's end).
bool valueAfter(std::string_view Page, std::size_t Eq, QuoteFinder &Quotes, std::string_view &Value) {
    std::size_t i = Eq + 1;
    while (i < Page.size() && isSpace(Page[i]))
        ++i;
    if (i >= Page.size())
        return false;
    const char quote = Page[i];
    if (quote == '"' || quote == '\'') {
        const std::size_t close = Quotes.next(quote, i + 1);
        if (close >= Page.size())
            return false;
        Value = Page.substr(i + 1, close - i - 1);
        return true;
    }
    std::size_t end = i;
    while (end < Page.size() && !isSpace(Page[end]) && Page[end] != '>')
        ++end;
    Value = Page.substr(i, end - i);
    return !Value.empty();
}

void handleEquals(std::string_view Page, std::size_t Eq, QuoteFinder &Quotes, Emitter &Emit) {
    std::size_t end = Eq;
    while (end > 0 && isSpace(Page[end - 1]))
        --end;
    // Most attributes of a page are none of ours: every name looked for ends in "t", "c"
    // or "r", which turns away class, href, alt's kin and the rest at one glance.
    if (end == 0)
        return;
    const char last = lower(Page[end - 1]);
    if (last != 't' && last != 'c' && last != 'r')
        return;
    std::size_t start = end;
    while (start > 0 && end - start < 16 && isNameChar(Page[start - 1]))
        --start;
    if (start == end || start == 0 || end - start > 11)
        return;
    const char before = Page[start - 1];
    if (!isSpace(before) && before != '"' && before != '\'' && before != '/')
        return;
    const Attribute kind = attributeOf(Page.substr(start, end - start));
    if (kind == Attribute::None)
        return;
    if (kind == Attribute::SourceSrc && !isElement(tagBefore(Page, start), "source"))
        return;
    if (kind == Attribute::MetaContent) {
        const std::string_view tag = wholeTag(Page, start);
        if (!isElement(tag, "meta") || !(containsNoCase(tag, "og:image") || containsNoCase(tag, "og:video")))
            return;
    }
    std::string_view value;
    if (!valueAfter(Page, Eq, Quotes, value))
        return;
    if (kind == Attribute::SrcSet)
        splitSrcSet(value, Emit);
    else
        Emit(value);
}

void handleParen(std::string_view Page, std::size_t Paren, QuoteFinder &Quotes, Emitter &Emit) {
    if (Paren < 3 || !equalsNoCase(Page.substr(Paren - 3, 3), "url"))
        return;
    if (Paren > 3 && isNameChar(Page[Paren - 4]))
        return; // "myurl(" is another function
    std::size_t i = Paren + 1;
    while (i < Page.size() && isSpace(Page[i]))
        ++i;
    if (i >= Page.size())
        return;
    const std::size_t reach = std::min(Page.size(), i + MaxCandidate);
    if (Page[i] == '"' || Page[i] == '\'') {
        const std::size_t end = Quotes.next(Page[i], i + 1);
        if (end >= reach)
            return;
        Emit(Page.substr(i + 1, end - i - 1));
        return;
    }
    // Unquoted: up to ")", but a line break, a quote or a tag's end first means the
    // parenthesis was never closed.
    for (std::size_t end = i; end < reach; ++end) {
        const char c = Page[end];
        if (c == ')') {
            Emit(Page.substr(i, end - i));
            return;
        }
        if (c == '\n' || c == '"' || c == '\'' || c == '<' || c == '>' || c == '(')
            return;
    }
}

} // namespace

#if defined(__x86_64__)
// The block scan with 32 bytes at a time where the CPU has AVX2. Returns where it stopped.
__attribute__((target("avx2,bmi"))) std::size_t scanWide(std::string_view Page, std::size_t From,
                                                         QuoteFinder &Quotes, Emitter &Emit) {
    const char *data = Page.data();
    const __m256i equals = _mm256_set1_epi8('='), paren = _mm256_set1_epi8('('),
                  caseBit = _mm256_set1_epi8(0x20);
    const __m256i t = _mm256_set1_epi8('t'), c = _mm256_set1_epi8('c'), r = _mm256_set1_epi8('r');
    const __m256i blank = _mm256_set1_epi8(' '), tab = _mm256_set1_epi8('\t'), lf = _mm256_set1_epi8('\n'),
                  cr = _mm256_set1_epi8('\r');
    std::size_t i = From;
    for (; i + 32 <= Page.size(); i += 32) {
        const __m256i now = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + i));
        const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + i - 1));
        const __m256i folded = _mm256_or_si256(before, caseBit);
        __m256i after =
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(folded, t), _mm256_cmpeq_epi8(folded, c)),
                            _mm256_cmpeq_epi8(folded, r));
        after = _mm256_or_si256(
            after,
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(before, blank), _mm256_cmpeq_epi8(before, tab)),
                            _mm256_or_si256(_mm256_cmpeq_epi8(before, lf), _mm256_cmpeq_epi8(before, cr))));
        const __m256i hits = _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi8(now, equals), after),
                                             _mm256_cmpeq_epi8(now, paren));
        unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(hits));
        while (mask != 0) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
            if (data[at] == '=')
                handleEquals(Page, at, Quotes, Emit);
            else
                handleParen(Page, at, Quotes, Emit);
            mask &= mask - 1;
        }
    }
    return i;
}
#endif

void FindModernLinks(std::string_view Page, const std::function<void(std::string_view Candidate)> &Found) {
    Emitter emit(Found);
    QuoteFinder quotes(Page);
    const char *data = Page.data();
    const std::size_t size = Page.size();
    // Neither an attribute nor url( can end at the first byte.
    std::size_t i = 1;
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
    if (wide)
        i = scanWide(Page, i, quotes, emit);
#endif
#if defined(__SSE2__)
    // Sixteen bytes at a time: every "(", and every "=" behind the last letter of one of
    // the names looked for or behind a blank. Everything else of a page is passed over.
    const __m128i equals = _mm_set1_epi8('='), paren = _mm_set1_epi8('('), caseBit = _mm_set1_epi8(0x20);
    const __m128i t = _mm_set1_epi8('t'), c = _mm_set1_epi8('c'), r = _mm_set1_epi8('r');
    const __m128i blank = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'), lf = _mm_set1_epi8('\n'),
                  cr = _mm_set1_epi8('\r');
    for (; i + 16 <= size; i += 16) {
        const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i - 1));
        const __m128i folded = _mm_or_si128(before, caseBit);
        __m128i after = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(folded, t), _mm_cmpeq_epi8(folded, c)),
                                     _mm_cmpeq_epi8(folded, r));
        after = _mm_or_si128(
            after, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(before, blank), _mm_cmpeq_epi8(before, tab)),
                                _mm_or_si128(_mm_cmpeq_epi8(before, lf), _mm_cmpeq_epi8(before, cr))));
        const __m128i hits =
            _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(now, equals), after), _mm_cmpeq_epi8(now, paren));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
        while (mask != 0) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
            if (data[at] == '=')
                handleEquals(Page, at, quotes, emit);
            else
                handleParen(Page, at, quotes, emit);
            mask &= mask - 1;
        }
    }
#endif
    for (; i < size; ++i) {
        if (data[i] == '=')
            handleEquals(Page, i, quotes, emit);
        else if (data[i] == '(')
            handleParen(Page, i, quotes, emit);
    }
}
