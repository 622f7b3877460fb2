#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Case changes of the engine touch only the ASCII letters.
inline char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
inline char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Eight bytes with every a-z turned into A-Z, all lanes at once: a lane is a lower-case
// letter when its low seven bits lie in 'a'..'z' and its top bit is clear.
inline std::uint64_t AsciiUpperWord(std::uint64_t Word) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highBits = 0x80 * ones;
    const std::uint64_t low7 = Word & ~highBits;
    const std::uint64_t atLeastA = low7 + (0x80 - 'a') * ones;
    const std::uint64_t aboveZ = low7 + (0x80 - 'z' - 1) * ones;
    const std::uint64_t lower = atLeastA & ~aboveZ & ~Word & highBits;
    return Word ^ (lower >> 2); // 0x80 >> 2 is the case bit 0x20
}

// Index of the first A, B or C in Text at or after From; npos when none.
inline std::size_t FindAnyOf(std::string_view Text, std::size_t From, char A, char B, char C) {
    const char *p = Text.data();
    const std::size_t n = Text.size();
    std::size_t i = From;
#if defined(__SSE2__)
    const __m128i a = _mm_set1_epi8(A), b = _mm_set1_epi8(B), c = _mm_set1_epi8(C);
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b)), _mm_cmpeq_epi8(v, c));
        if (const int mask = _mm_movemask_epi8(hit))
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    for (; i < n; ++i)
        if (p[i] == A || p[i] == B || p[i] == C)
            return i;
    return std::string_view::npos;
}

// Whether Text holds a control character (below 32, or 127).
inline bool HasControl(std::string_view Text) {
    const char *p = Text.data();
    const std::size_t n = Text.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    // An unsigned byte is below 32 exactly when min(byte, 31) equals it.
    const __m128i limit = _mm_set1_epi8(31), del = _mm_set1_epi8(0x7F);
    __m128i any = _mm_setzero_si128();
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

// Whether Text at Position starts with UpperWord, letters a to z of Text compared as upper case.
bool MatchesNoCaseAt(std::string_view Text, std::size_t Position, std::string_view UpperWord);

// Whether Text holds UpperWord, letters a to z of Text compared as upper case.
bool ContainsNoCase(std::string_view Text, std::string_view UpperWord);
