/*
 * ASCII scans over string_views. FindAnyOf and HasControl take 16 bytes at a time with SSE2 when
 * the build has it, then finish byte by byte. MatchesNoCaseAt and ContainsNoCase compare against
 * an upper-case word.
 */
#include "engine/asciitext.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

std::size_t FindAnyOf(std::string_view Text, std::size_t From, char A, char B, char C) {
    const char *p = Text.data();
    const std::size_t n = Text.size();
    std::size_t i = From;
#if defined(__SSE2__)
    const __m128i a = _mm_set1_epi8(A), b = _mm_set1_epi8(B), c = _mm_set1_epi8(C);
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b)), _mm_cmpeq_epi8(v, c));
        // Bit k of the mask is set when byte k of the block matched, so the lowest set bit is the
        // first hit. Example: mask 0b100 gives i + 2.
        if (const int mask = _mm_movemask_epi8(hit))
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    // Handles the tail under 16 bytes, or the whole text without SSE2; a From past the end gives
    // npos.
    for (; i < n; ++i)
        if (p[i] == A || p[i] == B || p[i] == C)
            return i;
    return std::string_view::npos;
}

bool HasControl(std::string_view Text) {
    const char *p = Text.data();
    const std::size_t n = Text.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    // An unsigned byte is below 32 exactly when min(byte, 31) equals it.
    const __m128i limit = _mm_set1_epi8(31), del = _mm_set1_epi8(0x7F);
    __m128i any = _mm_setzero_si128();
    // Hits are ORed across all blocks with no early exit; the tail is checked only if no block
    // hit.
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        any = _mm_or_si128(any,
                           _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, limit), v), _mm_cmpeq_epi8(v, del)));
    }
    if (_mm_movemask_epi8(any) != 0)
        return true;
#endif
    unsigned bad = 0;
    for (; i < n; ++i) {
        const auto u = static_cast<unsigned char>(p[i]);
        bad |= static_cast<unsigned>(u < 0x20) | static_cast<unsigned>(u == 0x7F);
    }
    return bad != 0;
}

bool MatchesNoCaseAt(std::string_view Text, std::size_t Position, std::string_view UpperWord) {
    // UpperWord must be upper case, since only Text is converted; other bytes compare exactly.
    if (Position > Text.size() || Text.size() - Position < UpperWord.size())
        return false;
    for (std::size_t k = 0; k < UpperWord.size(); ++k)
        if (AsciiUpper(Text[Position + k]) != UpperWord[k])
            return false;
    return true;
}

bool ContainsNoCase(std::string_view Text, std::string_view UpperWord) {
    if (UpperWord.size() > Text.size())
        return false;
    if (UpperWord.empty())
        return true;
    // A character of the word that is no letter ("MAILTO:", "TOP.WINDOW") has one form
    // only, so memchr finds the few places worth comparing.
    std::size_t anchor = 0;
    // anchor is the first non-letter of the word; "TOP.WINDOW" gives 3, the '.'.
    while (anchor < UpperWord.size() && UpperWord[anchor] >= 'A' && UpperWord[anchor] <= 'Z')
        ++anchor;
    if (anchor < UpperWord.size()) {
        const char *begin = Text.data();
        // A match at the last place the word still fits has its anchor here, so memchr never looks
        // further; a found anchor means a start anchor bytes earlier.
        const char *last = begin + (Text.size() - UpperWord.size()) + anchor; // last useful anchor place
        for (const char *p = begin + anchor; p <= last;) {
            p = static_cast<const char *>(
                std::memchr(p, UpperWord[anchor], static_cast<std::size_t>(last - p) + 1));
            if (p == nullptr)
                return false;
            if (MatchesNoCaseAt(Text, static_cast<std::size_t>(p - begin) - anchor, UpperWord))
                return true;
            ++p;
        }
        return false;
    }
    const char first = UpperWord[0];
    const char firstLower = static_cast<char>(first - 'A' + 'a');
    // An all-letter word has no caseless byte, so each place holding its first letter in either
    // case is compared in full.
    for (std::size_t i = 0; i + UpperWord.size() <= Text.size(); ++i)
        if ((Text[i] == first || Text[i] == firstLower) && MatchesNoCaseAt(Text, i, UpperWord))
            return true;
    return false;
}
