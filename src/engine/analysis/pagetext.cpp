// Text passes of page analysis: compaction, the pattern pass that writes markers and the
// closing of open areas. Pages are outside input,
// so every pass here is linear in the size of its text.

#include "engine/analysis/pagetext.h"

#include "engine/analysis/widevectors.h"

#include "engine/url/asciitext.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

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

// Matches found so far: (position, marker), positions ascending and each once. A place
// where two patterns end keeps the later marker of the table.
using Marks = std::vector<std::pair<std::size_t, char>>;

void addMark(Marks &marks, std::size_t position, char marker) {
    if (!marks.empty() && marks.back().first == position)
        marks.back().second = marker;
    else
        marks.emplace_back(position, marker);
}

// Every pattern holds exactly one anchor and the rest of a matched pattern holds none, so
// the marks of one anchor all lie before the next anchor: added anchor by anchor, in
// table order, they come out ascending.
template <std::size_t N>
void matchAnchor(const char *text, std::size_t size, std::size_t at, const std::array<int, N> &candidates,
                 Marks &marks) {
    for (int number : candidates) {
        const Pattern &p = patterns[number];
        if (at < p.anchor)
            continue;
        const std::size_t start = at - p.anchor;
        if (matchesAt(text, size, start, p.text))
            addMark(marks, start + p.text.size() - 1, p.marker);
    }
}

void matchAt(const char *text, std::size_t size, std::size_t at, Marks &marks) {
    switch (text[at]) {
    case '=':
        matchAnchor(text, size, at, anchoredByEquals, marks);
        break;
    case '<':
        matchAnchor(text, size, at, anchoredByLess, marks);
        break;
    case '>':
        matchAnchor(text, size, at, anchoredByGreater, marks);
        break;
    default:
        matchAnchor(text, size, at, anchoredByParen, marks);
        break;
    }
}

bool isAnchor(char c) {
    return c == '=' || c == '<' || c == '>' || c == '(';
}

// Bit k set when text[from + k] is an anchor character, for up to 64 bytes before To.
std::uint64_t anchorMask(const char *text, std::size_t to, std::size_t from) {
    std::uint64_t mask = 0;
#if defined(__SSE2__)
    if (from + 64 <= to) {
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
    for (std::size_t k = 0; k < 64 && from + k < to; ++k)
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

// Anchors in [From, To) of a text of Size bytes, 64 at a time with plain SIMD.
void scanPortable(const char *text, std::size_t size, std::size_t from, std::size_t to, Marks &marks) {
    for (std::size_t block = from; block < to; block += 64) {
        for (std::uint64_t mask = anchorMask(text, to, block); mask != 0; mask &= mask - 1) {
            const std::size_t i = block + static_cast<std::size_t>(__builtin_ctzll(mask));
            if (mayMatch(text, size, i))
                matchAt(text, size, i, marks);
        }
    }
}

#if defined(LH_TEXT_AVX512)

// A pattern as two 32-byte rows for a masked compare: the pattern with its letters in
// lower case, and 0x20 at each letter (OR-ing it into a text byte makes both cases of
// that letter equal the lower one, and nothing else equal it).
struct PatternRows {
    std::array<char, 32> lower{};
    std::array<char, 32> fold{};
    std::uint32_t lengthMask = 0;
};

constexpr std::array<PatternRows, patterns.size()> patternRows = [] {
    std::array<PatternRows, patterns.size()> rows{};
    for (std::size_t n = 0; n < patterns.size(); ++n) {
        const std::string_view text = patterns[n].text;
        for (std::size_t k = 0; k < text.size(); ++k) {
            const char c = text[k];
            const bool letter = c >= 'A' && c <= 'Z';
            rows[n].lower[k] = letter ? static_cast<char>(c | 0x20) : c;
            rows[n].fold[k] = letter ? 0x20 : 0;
        }
        rows[n].lengthMask = static_cast<std::uint32_t>((std::uint64_t{1} << text.size()) - 1);
    }
    return rows;
}();
static_assert([] {
    for (const Pattern &p : patterns)
        if (p.text.size() > 32)
            return false;
    return true;
}());

// Byte tables for the filter, indexed by the low seven bits of a byte (a byte above 127
// reads the entry of an ASCII one: that only lets more places through to the full match).
// Each bit stands for a group of patterns sharing the anchor's neighbours.
//   Looking back from "=", ">" or "(":  0 "=" after FE, 1 "=" after CR, 2 "=" after EU,
//   3 "=" or ">" after NO, 4 ">" after /A, 5 ">" after A/, 6 ">" after ET, 7 "(" after CE.
//   Looking ahead from "<" or "(":  0 "<" before A, 1 "<" before FR, 2 "<" before /F,
//   3 "<" before OP, 4 "(" before a blank (OPENWIN's "N" is left to the full match).
using ByteTable = std::array<std::uint8_t, 128>;

constexpr void setLetter(ByteTable &table, char upperLetter, std::uint8_t bits) {
    table[static_cast<unsigned char>(upperLetter)] |= bits;
    table[static_cast<unsigned char>(upperLetter | 0x20)] |= bits;
}

struct FilterTables {
    ByteTable anchorBack{}, before1{}, before2{}, anchorAhead{}, after1{}, after2{};
};

constexpr FilterTables filterTables = [] {
    FilterTables t;
    t.anchorBack['='] = 0x0F;
    t.anchorBack['>'] = 0x78;
    t.anchorBack['('] = 0x80;
    setLetter(t.before1, 'F', 0x01);
    setLetter(t.before1, 'C', 0x02);
    setLetter(t.before1, 'E', 0x04 | 0x80);
    setLetter(t.before1, 'N', 0x08);
    setLetter(t.before1, 'A', 0x10);
    t.before1['/'] |= 0x20;
    setLetter(t.before1, 'T', 0x40);
    setLetter(t.before2, 'E', 0x01 | 0x40);
    setLetter(t.before2, 'R', 0x02);
    setLetter(t.before2, 'U', 0x04);
    setLetter(t.before2, 'O', 0x08);
    t.before2['/'] |= 0x10;
    setLetter(t.before2, 'A', 0x20);
    setLetter(t.before2, 'C', 0x80);
    t.anchorAhead['<'] = 0x0F;
    t.anchorAhead['('] = 0x10;
    setLetter(t.after1, 'A', 0x01);
    setLetter(t.after1, 'F', 0x02);
    t.after1['/'] |= 0x04;
    setLetter(t.after1, 'O', 0x08);
    t.after1[' '] |= 0x10;
    for (std::uint8_t &bits : t.after2)
        bits = 0x01 | 0x10;
    setLetter(t.after2, 'R', 0x02);
    setLetter(t.after2, 'F', 0x04);
    setLetter(t.after2, 'P', 0x08);
    return t;
}();

// Whether pattern Number matches with its anchor at At: one masked compare.
LH_AVX512_SCAN_TARGET inline void tryPatternAvx512(const char *text, std::size_t size, std::size_t at,
                                                   int number, Marks &marks) {
    const Pattern &p = patterns[number];
    if (at < p.anchor)
        return;
    const std::size_t start = at - p.anchor;
    if (start + p.text.size() > size)
        return;
    const PatternRows &row = patternRows[number];
    const __m256i bytes = _mm256_maskz_loadu_epi8(row.lengthMask, text + start);
    const __m256i folded =
        _mm256_or_si256(bytes, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row.fold.data())));
    const __m256i lower = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row.lower.data()));
    if (_mm256_mask_cmpneq_epi8_mask(row.lengthMask, folded, lower) == 0)
        addMark(marks, start + p.text.size() - 1, p.marker);
}

// The exact match at a place the filter let through, trying only the patterns of the
// groups it named. Every pattern that matches there is in one of those groups, and the
// groups of one anchor exclude one another (they differ in the same neighbour), so the
// marks still come in table order.
LH_AVX512_SCAN_TARGET inline void matchHitAvx512(const char *text, std::size_t size, std::size_t at,
                                                 std::uint8_t back, std::uint8_t ahead, Marks &marks) {
    switch (text[at]) {
    case '=':
        if (back & 0x01) {
            tryPatternAvx512(text, size, at, 0, marks); // " HREF="
            tryPatternAvx512(text, size, at, 8, marks); // "BASE HREF="
        }
        if (back & 0x02)
            tryPatternAvx512(text, size, at, 1, marks); // " SRC="
        if (back & 0x04)
            tryPatternAvx512(text, size, at, 13, marks); // " VALUE="
        if (back & 0x08)
            tryPatternAvx512(text, size, at, 15, marks); // "LOCATION="
        break;
    case '<':
        if (ahead & 0x01) {
            tryPatternAvx512(text, size, at, 2, marks);  // "<A"
            tryPatternAvx512(text, size, at, 11, marks); // "<APPLET"
        }
        if (ahead & 0x02)
            tryPatternAvx512(text, size, at, 5, marks); // "<FRAME"
        if (ahead & 0x04)
            tryPatternAvx512(text, size, at, 6, marks); // "</FRAME"
        if (ahead & 0x08)
            tryPatternAvx512(text, size, at, 9, marks); // "<OPTION"
        break;
    case '>':
        if (back & 0x10)
            tryPatternAvx512(text, size, at, 3, marks); // "/A>"
        if (back & 0x20)
            tryPatternAvx512(text, size, at, 4, marks); // "A/>"
        if (back & 0x08)
            tryPatternAvx512(text, size, at, 10, marks); // "/OPTION>"
        if (back & 0x40)
            tryPatternAvx512(text, size, at, 12, marks); // "/APPLET>"
        break;
    case '(':
        if (ahead & 0x10)
            tryPatternAvx512(text, size, at, 7, marks); // "OPENWIN( "
        if (back & 0x80)
            tryPatternAvx512(text, size, at, 14, marks); // " LOCATION.REPLACE("
        break;
    default: // a byte above 127 that the filter took for an anchor
        break;
    }
}

LH_AVX512_SCAN_TARGET inline __m512i lookUp(const ByteTable &table, __m512i bytes) {
    const __m512i low = _mm512_loadu_si512(table.data());
    const __m512i high = _mm512_loadu_si512(table.data() + 64);
    return _mm512_permutex2var_epi8(low, bytes, high);
}

// Anchors in [From, To) whose two neighbours on the pattern side fit some pattern, found
// 64 at a time with table look-ups; only those few are matched in full. Reads two bytes
// on either side of each block: From >= 2 and the blocks end two bytes before Size.
// Returns where it stopped; the caller scans the rest.
LH_AVX512_SCAN_TARGET std::size_t scanAvx512(const char *text, std::size_t size, std::size_t from,
                                             std::size_t to, Marks &marks) {
    std::size_t i = from;
    for (; i + 64 <= to && i + 66 <= size; i += 64) {
        const __m512i v = _mm512_loadu_si512(text + i);
        const __m512i back =
            _mm512_ternarylogic_epi32(lookUp(filterTables.anchorBack, v),
                                      lookUp(filterTables.before1, _mm512_loadu_si512(text + i - 1)),
                                      lookUp(filterTables.before2, _mm512_loadu_si512(text + i - 2)), 0x80);
        const __m512i ahead =
            _mm512_ternarylogic_epi32(lookUp(filterTables.anchorAhead, v),
                                      lookUp(filterTables.after1, _mm512_loadu_si512(text + i + 1)),
                                      lookUp(filterTables.after2, _mm512_loadu_si512(text + i + 2)), 0x80);
        std::uint64_t hits = _mm512_test_epi8_mask(back, back) | _mm512_test_epi8_mask(ahead, ahead);
        if (hits == 0)
            continue;
        alignas(64) std::uint8_t backBits[64], aheadBits[64];
        _mm512_store_si512(backBits, back);
        _mm512_store_si512(aheadBits, ahead);
        for (; hits != 0; hits &= hits - 1) {
            const auto k = static_cast<std::size_t>(__builtin_ctzll(hits));
            matchHitAvx512(text, size, i + k, backBits[k], aheadBits[k], marks);
        }
    }
    return i;
}

#endif

// The pattern pass over the anchors in [From, To) of a text of Size bytes.
void scanAnchors(const char *text, std::size_t size, std::size_t from, std::size_t to, Marks &marks) {
#if defined(LH_TEXT_AVX512)
    if (WideVectorsForScan() && to > from + 64) {
        const std::size_t head = std::min(to, std::max<std::size_t>(from, 2));
        scanPortable(text, size, from, head, marks);
        from = scanAvx512(text, size, head, to, marks);
    }
#endif
    scanPortable(text, size, from, to, marks);
}

#if defined(LH_TEXT_AVX512)
#define LH_COMPACT_AVX512 1
// Compaction 64 bytes at a time, over the whole blocks of [From, To) of an input of N
// bytes. Bytes above 32 are kept; a blank (or a line feed made one) is kept unless the
// next input byte is a blank or "=", or the last byte above 32 before it is "=" (the
// bytes in between are all dropped then, so that "=" is still the previous kept
// character). Returns the bytes written; `previousIsEquals` carries the state on.
// `out` has room for 64 bytes more than it receives.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt,lzcnt"))) std::size_t
compactBlocks(const unsigned char *in, std::size_t from, std::size_t to, std::size_t n, char *out,
              bool lineFeedsToBlanks, bool &previousIsEquals) {
    const __m512i blank = _mm512_set1_epi8(' '), equals = _mm512_set1_epi8('='),
                  lineFeed = _mm512_set1_epi8('\n');
    std::size_t written = 0;
    for (std::size_t i = from; i + 64 <= to; i += 64) {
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

#endif

// Compaction of input [From, To) one byte at a time; returns the bytes written.
std::size_t compactBytes(const unsigned char *in, std::size_t from, std::size_t to, std::size_t n, char *out,
                         bool lineFeedsToBlanks, bool &previousIsEquals) {
    char *const start = out;
    for (std::size_t i = from; i < to; ++i) {
        const unsigned char c = in[i];
        if (c > ' ') {
            *out++ = static_cast<char>(c);
            previousIsEquals = c == '=';
            continue;
        }
        if (c != ' ' && !(c == '\n' && lineFeedsToBlanks))
            continue; // other control characters are dropped
        if (previousIsEquals)
            continue;
        if (i + 1 < n && (in[i + 1] == ' ' || in[i + 1] == '='))
            continue;
        *out++ = ' ';
    }
    return static_cast<std::size_t>(out - start);
}

// Compacts input [From, To) to Out; the whole blocks go 64 at a time where the CPU can.
std::size_t compactRange(const unsigned char *in, std::size_t from, std::size_t to, std::size_t n, char *out,
                         bool lineFeedsToBlanks, bool &previousIsEquals) {
    std::size_t written = 0;
#if defined(LH_COMPACT_AVX512)
    if (WideVectorsForCompaction() && to - from >= 64) {
        const std::size_t blocksEnd = from + (to - from) / 64 * 64;
        written = compactBlocks(in, from, blocksEnd, n, out, lineFeedsToBlanks, previousIsEquals);
        from = blocksEnd;
    }
#endif
    return written + compactBytes(in, from, to, n, out + written, lineFeedsToBlanks, previousIsEquals);
}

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
    std::string result;
    result.resize(n + 64);
    bool previousIsEquals = false;
    const std::size_t written = compactRange(reinterpret_cast<const unsigned char *>(Text.data()), 0, n, n,
                                             result.data(), LineFeedsToBlanks, previousIsEquals);
    result.resize(written);
    return result;
}

bool MarkPatterns(std::string &Text) {
    // Matching reads the letters of the text as given, so markers are written only after
    // the whole pass.
    Marks marks;
    scanAnchors(Text.data(), Text.size(), 0, Text.size(), marks);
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

bool PrepareLinkText(const std::string &Body, TLinkText &Out) {
    const std::size_t n = Body.size();
    const auto *in = reinterpret_cast<const unsigned char *>(Body.data());
    if (Out.Buffer.size() < n + 64)
        Out.Buffer.resize(n + 64);
    char *text = Out.Buffer.data();
    Marks &marks = Out.Marks;
    marks.clear();
    Out.Markers.clear();

    // The page goes through in slices small enough to stay in the first cache levels:
    // each slice is compacted, then the pattern pass runs over the compacted text up to
    // where a pattern could still reach into text not yet compacted. A mark is written
    // only once no later match can read its place.
    constexpr std::size_t slice = 16 * 1024; // a multiple of 64
    constexpr std::size_t reachAhead = 8;    // a pattern ends at most 6 bytes after its anchor
    constexpr std::size_t reachBack = 24;    // a pattern starts at most 17 bytes before its anchor
    bool previousIsEquals = false;
    std::size_t written = 0, scanned = 0, applied = 0;
    for (std::size_t from = 0; from < n;) {
        const std::size_t to = std::min(n, from + slice);
        written += compactRange(in, from, to, n, text + written, false, previousIsEquals);
        from = to;
        const std::size_t limit = from == n ? written : (written > reachAhead ? written - reachAhead : 0);
        if (limit > scanned) {
            scanAnchors(text, written, scanned, limit, marks);
            scanned = limit;
        }
        for (; applied < marks.size() && marks[applied].first + reachBack < scanned; ++applied)
            text[marks[applied].first] = marks[applied].second;
    }
    for (; applied < marks.size(); ++applied)
        text[marks[applied].first] = marks[applied].second;
    Out.Size = written;

    // Area closes, as CloseOpenAreas writes them, walking the marks instead of the text.
    bool open = false;
    for (const auto &[position, marker] : marks) {
        if (marker == MarkAreaOpen) {
            if (open && position >= 2) {
                text[position - 1] = MarkAreaClose;
                if (Out.Markers.empty() || Out.Markers.back() != position - 1)
                    Out.Markers.push_back(position - 1);
            }
            open = true;
        } else if (marker == MarkAreaClose) {
            open = false;
        }
        Out.Markers.push_back(position);
    }
    return !marks.empty();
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
