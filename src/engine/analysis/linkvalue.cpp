// The clean-up of a collected link value and its split into candidate links, and the
// one-pass look at a value that lets plain values skip both. Values are outside input:
// every step is linear in the value's length.

#include "engine/analysis/linkvalue.h"

#include "engine/analysis/pagetext.h"
#include "engine/analysis/widevectors.h"
#include "engine/url/asciitext.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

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
    const bool rejected = ContainsNoCase(Value, "TOP.WINDOW");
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

namespace {

// Characters that cleaning removes, rewrites, rejects or cuts at, that splitting splits
// at, or that trimming could drop.
constexpr std::array<bool, 256> notPlain = [] {
    std::array<bool, 256> table{};
    for (char c : std::string_view("&'()+[]<>, "))
        table[static_cast<unsigned char>(c)] = true;
    return table;
}();

} // namespace

namespace {

// Class bits of a byte for InspectValue.
enum : std::uint8_t {
    NotPlainBit = 1,
    SlashBit = 2,
    SemicolonBit = 4,
    DotBit = 8,
    HashBit = 16,
    ColonBit = 32
};

constexpr std::array<std::uint8_t, 256> valueClasses = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = notPlain[c] ? NotPlainBit : 0;
    table['/'] |= SlashBit;
    table[';'] |= SemicolonBit;
    table['.'] |= DotBit;
    table['#'] |= HashBit;
    table[':'] |= ColonBit;
    return table;
}();

// "TOP.WINDOW" around any "." of Value.
bool holdsTopWindow(std::string_view value) {
    for (std::size_t dot = value.find('.', 3); dot != std::string_view::npos; dot = value.find('.', dot + 1))
        if (MatchesNoCaseAt(value, dot - 3, "TOP.WINDOW"))
            return true;
    return false;
}

TValueTraits tracesOf(std::uint8_t classes, std::size_t firstHash, std::string_view value) {
    TValueTraits traits;
    traits.Plain = !(classes & NotPlainBit);
    traits.Slash = classes & SlashBit;
    traits.Semicolon = classes & SemicolonBit;
    traits.Colon = classes & ColonBit;
    traits.TopWindow = (classes & DotBit) && holdsTopWindow(value);
    traits.FirstHash = firstHash;
    return traits;
}

#if defined(LH_TEXT_AVX512)
// Up to 64 bytes per step: a masked load reads no byte past the value.
LH_AVX512_SCAN_TARGET TValueTraits inspectAvx512(std::string_view value) {
    const __m512i table0 = _mm512_loadu_si512(valueClasses.data());
    const __m512i table1 = _mm512_loadu_si512(valueClasses.data() + 64);
    const __m512i high = _mm512_set1_epi8(static_cast<char>(0x80));
    const __m512i hashBit = _mm512_set1_epi8(HashBit);
    __m512i classes = _mm512_setzero_si512();
    std::size_t firstHash = std::string_view::npos;
    for (std::size_t i = 0; i < value.size(); i += 64) {
        const std::size_t count = std::min<std::size_t>(64, value.size() - i);
        const __mmask64 valid = count == 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
        const __m512i bytes = _mm512_maskz_loadu_epi8(valid, value.data() + i);
        // Bytes above 127 are all plain and of no class.
        const __mmask64 ascii = _mm512_mask_testn_epi8_mask(valid, bytes, high);
        const __m512i found = _mm512_maskz_permutex2var_epi8(ascii, table0, bytes, table1);
        classes = _mm512_or_si512(classes, found);
        if (firstHash == std::string_view::npos) {
            const __mmask64 hashes = _mm512_test_epi8_mask(found, hashBit);
            if (hashes != 0)
                firstHash = i + static_cast<std::size_t>(__builtin_ctzll(hashes));
        }
    }
    std::uint8_t bits = 0;
    for (const std::uint8_t bit : {NotPlainBit, SlashBit, SemicolonBit, DotBit, HashBit, ColonBit})
        if (_mm512_test_epi8_mask(classes, _mm512_set1_epi8(static_cast<char>(bit))) != 0)
            bits |= bit;
    return tracesOf(bits, firstHash, value);
}
#endif

} // namespace

TValueTraits InspectValue(std::string_view Value) {
#if defined(LH_TEXT_AVX512)
    if (WideVectorsForScan())
        return inspectAvx512(Value);
#endif
    std::uint8_t classes = 0;
    for (char c : Value)
        classes |= valueClasses[static_cast<unsigned char>(c)];
    const std::size_t firstHash = (classes & HashBit) ? Value.find('#') : std::string_view::npos;
    return tracesOf(classes, firstHash, Value);
}

TPlainValue ClassifyPlainValue(std::string_view Value, char Kind, const TValueTraits &Traits) {
    if (Kind == MarkBase || Value.empty())
        return TPlainValue::NotPlain; // a base address changes the page's state
    if (!Traits.Plain)
        return TPlainValue::NotPlain;
    if (Traits.TopWindow)
        return TPlainValue::NoCandidate;
    if (Kind == MarkValue ? (!Traits.Slash || Traits.Semicolon) : Value == "=")
        return TPlainValue::NoCandidate;
    if (Value == "true" || Value == "false")
        return TPlainValue::NoCandidate;
    return TPlainValue::OneCandidate;
}
