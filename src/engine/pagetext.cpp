// Text passes of page analysis: compaction, the pattern pass that writes markers, the
// closing of open areas and the clean-up of a collected value. Pages are outside input,
// so every pass here is linear in the size of its text.

#include "engine/pageanalysis.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// One of the sixteen patterns. Every pattern holds exactly one of the anchor characters
// < > = ( and its first character occurs nowhere else in it, so plain substring matching
// finds exactly the places the character-by-character matcher with its simple restart
// rule would find; each place is found once, from its anchor.
struct Pattern {
    std::string_view text;
    char marker;
    std::size_t anchor; // offset of the anchor character within text
};

// Table order matters: where two patterns end at the same character, the later marker stays.
constexpr std::array<Pattern, 16> patterns{{
    {" HREF=", MarkHref, 5},
    {" SRC=", MarkSrc, 4},
    {"<A", MarkAreaOpen, 0},
    {"/A>", MarkAreaClose, 2},
    {"A/>", MarkAreaClose, 2},
    {"<FRAME", MarkAreaOpen, 0},
    {"</FRAME", MarkAreaClose, 0},
    {"OPENWIN( ", MarkHref, 7},
    {"BASE HREF=", MarkBase, 9},
    {"<OPTION", MarkAreaOpen, 0},
    {"/OPTION>", MarkAreaClose, 7},
    {"<APPLET", MarkAreaOpen, 0},
    {"/APPLET>", MarkAreaClose, 7},
    {" VALUE=", MarkValue, 6},
    {" LOCATION.REPLACE(", MarkLocation, 17},
    {"LOCATION=", MarkLocation, 8},
}};

// Pattern numbers by anchor character, in table order.
constexpr std::array<int, 5> anchoredByEquals{0, 1, 8, 13, 15};
constexpr std::array<int, 5> anchoredByLess{2, 5, 6, 9, 11};
constexpr std::array<int, 4> anchoredByGreater{3, 4, 10, 12};
constexpr std::array<int, 2> anchoredByParen{7, 14};

bool matchesAt(const char *text, std::size_t size, std::size_t start, std::string_view pattern) {
    if (start + pattern.size() > size)
        return false;
    for (std::size_t k = 0; k < pattern.size(); ++k)
        if (upper(text[start + k]) != pattern[k])
            return false;
    return true;
}

template <std::size_t N>
void matchAnchor(const char *text, std::size_t size, std::size_t at, const std::array<int, N> &candidates,
                 std::vector<std::pair<std::size_t, char>> &marks) {
    for (int number : candidates) {
        const Pattern &p = patterns[number];
        if (at < p.anchor)
            continue;
        const std::size_t start = at - p.anchor;
        if (matchesAt(text, size, start, p.text))
            marks.emplace_back(start + p.text.size() - 1, p.marker);
    }
}

bool isAnchor(char c) {
    return c == '=' || c == '<' || c == '>' || c == '(';
}

// Bit k set when text[from + k] is an anchor character, for up to 64 bytes.
std::uint64_t anchorMask(const char *text, std::size_t size, std::size_t from) {
    std::uint64_t mask = 0;
#if defined(__SSE2__)
    if (from + 64 <= size) {
        const __m128i eq = _mm_set1_epi8('='), lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>'),
                      par = _mm_set1_epi8('(');
        for (int part = 0; part < 4; ++part) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + from + 16 * part));
            const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, eq), _mm_cmpeq_epi8(v, lt)),
                                             _mm_or_si128(_mm_cmpeq_epi8(v, gt), _mm_cmpeq_epi8(v, par)));
            mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hit))) << (16 * part);
        }
        return mask;
    }
#endif
    for (std::size_t k = 0; k < 64 && from + k < size; ++k)
        if (isAnchor(text[from + k]))
            mask |= std::uint64_t{1} << k;
    return mask;
}

// Most anchors start or end no pattern at all; one neighbouring letter tells.
bool mayMatch(const char *text, std::size_t size, std::size_t at) {
    switch (text[at]) {
    case '=': {
        const char p = at > 0 ? upper(text[at - 1]) : 0;
        return p == 'F' || p == 'C' || p == 'E' || p == 'N';
    }
    case '<': {
        const char n = at + 1 < size ? upper(text[at + 1]) : 0;
        return n == 'A' || n == 'F' || n == '/' || n == 'O';
    }
    case '>': {
        const char p = at > 0 ? upper(text[at - 1]) : 0;
        return p == 'A' || p == '/' || p == 'N' || p == 'T';
    }
    default: { // "("
        const char p = at > 0 ? upper(text[at - 1]) : 0;
        return p == 'N' || p == 'E';
    }
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define LH_COMPACT_AVX512 1
// Compaction 64 bytes at a time. Bytes above 32 are kept; a blank (or a line feed made
// one) is kept unless the next input byte is a blank or "=", or the last byte above 32
// before it is "=" (the bytes in between are all dropped then, so that "=" is still the
// previous kept character). Returns the bytes written; `previousIsEquals` carries the
// state to the caller's scalar tail. `out` has room for 64 bytes more than it receives.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt,lzcnt"))) std::size_t
compactBlocks(const unsigned char *in, std::size_t blocks, std::size_t n, char *out, bool lineFeedsToBlanks,
              bool &previousIsEquals) {
    const __m512i blank = _mm512_set1_epi8(' '), equals = _mm512_set1_epi8('='),
                  lineFeed = _mm512_set1_epi8('\n');
    std::size_t written = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t i = b * 64;
        const __m512i v = _mm512_loadu_si512(in + i);
        const std::uint64_t printable = _mm512_cmpgt_epu8_mask(v, blank);
        const std::uint64_t small = ~printable;
        const std::uint64_t eq = _mm512_cmpeq_epi8_mask(v, equals);
        const std::uint64_t sp = _mm512_cmpeq_epi8_mask(v, blank);
        const std::uint64_t lf = lineFeedsToBlanks ? _mm512_cmpeq_epi8_mask(v, lineFeed) : 0;
        std::uint64_t nextBlocks = (sp | eq) >> 1;
        if (i + 64 < n && (in[i + 64] == ' ' || in[i + 64] == '='))
            nextBlocks |= std::uint64_t{1} << 63;
        // Runs of small bytes that begin right after "=": adding a one at each run start
        // carries through the run and clears it.
        const std::uint64_t starts = ((eq << 1) | (previousIsEquals ? 1u : 0u)) & small;
        const std::uint64_t afterEquals = small & ~(small + starts);
        const std::uint64_t keep = printable | ((sp | lf) & ~afterEquals & ~nextBlocks);
        const __m512i shown = _mm512_mask_blend_epi8(lf, v, blank);
        _mm512_storeu_si512(out + written, _mm512_maskz_compress_epi8(keep, shown));
        written += static_cast<std::size_t>(__builtin_popcountll(keep));
        if (printable != 0)
            previousIsEquals = (eq >> (63 - __builtin_clzll(printable))) & 1;
    }
    return written;
}

bool haveAvx512Compress() {
    static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512vbmi2");
    return have;
}
#endif

} // namespace

std::size_t FindMarker(std::string_view Text, std::size_t From) {
    const char *text = Text.data();
    const std::size_t size = Text.size();
    std::size_t i = From;
#if defined(__SSE2__)
    // An unsigned byte is below 32 exactly when min(byte, 31) equals it.
    const __m128i limit = _mm_set1_epi8(31);
    for (; i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, limit), v));
        if (mask != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    for (; i < size; ++i)
        if (static_cast<unsigned char>(text[i]) < 32)
            return i;
    return size;
}

std::string CompactText(const std::string &Text, bool LineFeedsToBlanks) {
    const std::size_t n = Text.size();
    const auto *in = reinterpret_cast<const unsigned char *>(Text.data());
    std::string result;
    result.resize(n + 64);
    char *out = result.data();
    // Only whether the previous kept character is "=" matters: a blank is never kept
    // while it is, so a kept blank cannot change the answer.
    bool previousIsEquals = false;
    std::size_t i = 0;
#if defined(LH_COMPACT_AVX512)
    if (haveAvx512Compress() && n >= 64) {
        const std::size_t blocks = n / 64;
        out += compactBlocks(in, blocks, n, out, LineFeedsToBlanks, previousIsEquals);
        i = blocks * 64;
    }
#endif
    for (; i < n; ++i) {
        const unsigned char c = in[i];
        if (c > ' ') {
            *out++ = static_cast<char>(c);
            previousIsEquals = c == '=';
            continue;
        }
        if (c != ' ' && !(c == '\n' && LineFeedsToBlanks))
            continue; // other control characters are dropped
        if (previousIsEquals)
            continue;
        if (i + 1 < n && (in[i + 1] == ' ' || in[i + 1] == '='))
            continue;
        *out++ = ' ';
    }
    result.resize(static_cast<std::size_t>(out - result.data()));
    return result;
}

bool MarkPatterns(std::string &Text) {
    const char *text = Text.data();
    const std::size_t size = Text.size();
    // Matching reads the letters of the text as given, so markers are written only after
    // the whole pass; within one anchor they come in table order.
    std::vector<std::pair<std::size_t, char>> marks;
    for (std::size_t block = 0; block < size; block += 64) {
        for (std::uint64_t mask = anchorMask(text, size, block); mask != 0; mask &= mask - 1) {
            const std::size_t i = block + static_cast<std::size_t>(__builtin_ctzll(mask));
            if (!mayMatch(text, size, i))
                continue;
            switch (text[i]) {
            case '=':
                matchAnchor(text, size, i, anchoredByEquals, marks);
                break;
            case '<':
                matchAnchor(text, size, i, anchoredByLess, marks);
                break;
            case '>':
                matchAnchor(text, size, i, anchoredByGreater, marks);
                break;
            default:
                matchAnchor(text, size, i, anchoredByParen, marks);
                break;
            }
        }
    }
    for (const auto &[position, marker] : marks)
        Text[position] = marker;
    return !marks.empty();
}

void CloseOpenAreas(std::string &Text) {
    bool open = false;
    for (std::size_t i = FindMarker(Text, 0); i < Text.size(); i = FindMarker(Text, i + 1)) {
        if (Text[i] == MarkAreaOpen) {
            // A second open area without a close in between gets a close just before it.
            if (open && i >= 2)
                Text[i - 1] = MarkAreaClose;
            open = true;
        } else if (Text[i] == MarkAreaClose) {
            open = false;
        }
    }
}

std::string ReplaceAllRestarting(std::string_view Text, std::string_view Find, std::string_view Replacement) {
    if (Find.empty())
        return std::string(Text);
    // The output never holds Find. Each input character is appended in turn; when the
    // output then ends with Find, that is the first occurrence in the whole current
    // text, so it is replaced, and the replacement is read again as input because the
    // restarted search would see it next.
    std::string out;
    out.reserve(Text.size());
    std::string pending; // replacement characters still to read, last one first
    std::size_t next = 0;
    const char last = Find.back();
    while (!pending.empty() || next < Text.size()) {
        char c;
        if (!pending.empty()) {
            c = pending.back();
            pending.pop_back();
        } else {
            c = Text[next++];
        }
        out.push_back(c);
        if (c == last && out.size() >= Find.size() &&
            std::string_view(out).substr(out.size() - Find.size()) == Find) {
            out.resize(out.size() - Find.size());
            pending.append(Replacement.rbegin(), Replacement.rend());
        }
    }
    return out;
}

namespace {

bool containsNoCase(const std::string &text, std::string_view upperWord) {
    if (upperWord.size() > text.size())
        return false;
    for (std::size_t i = 0; i + upperWord.size() <= text.size(); ++i)
        if (upper(text[i]) == upperWord[0] && matchesAt(text.data(), text.size(), i, upperWord))
            return true;
    return false;
}

// Keeps the text before the first Ch when Ch is at the second character or later.
void cutBeforeLater(std::string &value, char ch) {
    const std::size_t p = value.find(ch);
    if (p != std::string::npos && p >= 1)
        value.resize(p);
}

} // namespace

bool CleanLinkValue(std::string &Value, char Kind) {
    if (Value.find('&') != std::string::npos)
        Value = ReplaceAllRestarting(Value, "&amp;", "&");
    std::erase(Value, '\'');
    const bool rejected = containsNoCase(Value, "TOP.WINDOW");
    // A call such as openWin(page.html,w): keep its first argument.
    const std::size_t paren = Value.find('(');
    if (paren != std::string::npos && paren >= 1) {
        Value = Value.substr(paren + 1, 32000);
        cutBeforeLater(Value, ')');
        cutBeforeLater(Value, ',');
    }
    if (const std::size_t p = Value.find('<'); p != std::string::npos)
        Value.resize(p);
    if (const std::size_t p = Value.find('>'); p != std::string::npos)
        Value.resize(p);
    if (rejected || std::ranges::any_of(Value, [](char c) {
            return c == '(' || c == ')' || c == '+' || c == '[' || c == ']';
        }))
        return false;
    if (Kind == MarkValue)
        return std::ranges::none_of(Value, [](char c) { return c == ' ' || c == ';'; }) &&
               Value.find('/') != std::string::npos;
    return Value != "=";
}

std::vector<std::string> SplitCandidates(const std::string &Text) {
    std::vector<std::string> result;
    std::string_view rest = Text;
    for (;;) {
        const std::size_t comma = rest.find(',');
        if (comma == std::string_view::npos) {
            if (rest != "true" && rest != "false")
                result.emplace_back(rest);
            return result;
        }
        std::string_view part = rest.substr(0, comma);
        if (part.empty())
            return result; // the rest is dropped
        if (part.starts_with("http://")) {
            // Only blanks surround a part: the compacted text holds no control character.
            while (!part.empty() && part.back() == ' ')
                part.remove_suffix(1);
            result.emplace_back(part);
        }
        rest.remove_prefix(comma + 1);
    }
}

THeadTag ParseHeadTag(const std::string &T, const std::string &TU) {
    THeadTag tag;
    tag.TagType = TU.substr(0, 4);
    int k = 0;
    bool inValue = false, inQuotes = false;
    for (std::size_t i = 5; i < T.size(); ++i) {
        const char c = T[i];
        if (c == '=') {
            inValue = true;
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == ' ' && !inQuotes) {
            if (!inValue)
                continue;
            if (k == 2)
                return tag; // a fourth attribute: nothing is reported
            ++k;
            inValue = false;
            tag.Names[k].clear();
            tag.Values[k].clear();
        } else if (!inValue) {
            tag.Names[k] += TU[i];
        } else {
            tag.Values[k] += inQuotes ? c : TU[i];
        }
    }
    tag.Complete = inValue;
    return tag;
}

std::string MetaRefreshTarget(const THeadTag &Tag) {
    if (Tag.Names[0] != "HTTP-EQUIV" || Tag.Names[1] != "CONTENT")
        return {};
    std::string kind = Tag.Values[0];
    for (char &c : kind)
        c = upper(c);
    if (kind != "REFRESH")
        return {};
    const std::size_t url = Tag.Values[1].find("URL");
    if (url == std::string::npos)
        return {};
    return Tag.Values[1].substr(url + 3);
}
