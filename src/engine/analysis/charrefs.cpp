/*
 * Decodes HTML character references into UTF-8. DecodeCharRef sends a reference that starts with
 * "#" to decodeNumeric and looks any other name up in NamedRefs, trying the form with ";" first
 * and then ever shorter prefixes. Numbers that name no usable character become U+FFFD, and those
 * from 0x80 to 0x9F go through windows1252. Each result is written out by AppendUtf8. When a call
 * returns 0, Out is left untouched.
 */
#include "engine/analysis/charrefs.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

struct NamedRef {
    std::string_view Name; // without the "&"
    std::string_view Text; // UTF-8
};

// findNamed searches this table with std::lower_bound, so its rows must stay sorted by Name in
// ascending byte order. Some names carry their ";" and some do not.
constexpr NamedRef NamedRefs[] = {
#include "engine/analysis/charrefs_table.inc"
};

// The longest name in the list, its ";" included.
constexpr std::size_t LongestName = 32;

bool isAlnum(char C) {
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9');
}

// A binary search for an exact match; nullptr when Name is not in the table.
const NamedRef *findNamed(std::string_view Name) {
    const auto *end = std::end(NamedRefs);
    const auto *it = std::lower_bound(std::begin(NamedRefs), end, Name,
                                      [](const NamedRef &Row, std::string_view Key) { return Row.Name < Key; });
    return it != end && it->Name == Name ? it : nullptr;
}

// What a number in the range 0x80 to 0x9F stands for: the characters Windows-1252 puts
// there, as pages that write them mean.
char32_t windows1252(char32_t Code) {
    static constexpr char16_t table[32] = {
        0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    // Code has to lie in 0x80..0x9F. decodeNumeric only calls this inside that range, so the index
    // is always 0..31.
    return table[Code - 0x80];
}

std::size_t decodeNumeric(std::string_view Text, std::size_t At, std::string &Out) {
    // Text[At] is "#".
    std::size_t i = At + 1;
    const bool hex = i < Text.size() && (Text[i] == 'x' || Text[i] == 'X');
    if (hex)
        ++i;
    const std::size_t digitsStart = i;
    // Clamping keeps the uint32 from overflowing on long digit runs: "&#99999999999" stays at
    // 0x110000 and ends up as U+FFFD.
    std::uint32_t code = 0;
    for (; i < Text.size(); ++i) {
        const char c = Text[i];
        std::uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint32_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else
            break;
        // Any number past the last code point is out of range alike; stop growing.
        code = std::min<std::uint32_t>(code * (hex ? 16 : 10) + digit, 0x110000);
    }
    // "#" or "#x" with no digits after it is not a reference. The return is 0 and the "x" is not
    // consumed.
    if (i == digitsStart)
        return 0;
    // The ";" is optional; when it is there it is counted in the length.
    if (i < Text.size() && Text[i] == ';')
        ++i;
    char32_t result = code;
    // Traced: "#65;" gives "A" and returns 4, "#0" gives U+FFFD, and "#x80" takes the first table
    // entry.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        result = 0xFFFD;
    else if (code >= 0x80 && code <= 0x9F)
        result = windows1252(code);
    AppendUtf8(result, Out);
    return i - At;
}

} // namespace

int HexDigitValue(char C) {
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    return -1;
}

// Code must not exceed 0x10FFFF. Both callers replace larger values first, so the four-byte branch
// never gets more than 21 bits.
void AppendUtf8(char32_t Code, std::string &Out) {
    if (Code < 0x80) {
        Out.push_back(static_cast<char>(Code));
    } else if (Code < 0x800) {
        Out.push_back(static_cast<char>(0xC0 | (Code >> 6)));
        Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
    } else if (Code < 0x10000) {
        Out.push_back(static_cast<char>(0xE0 | (Code >> 12)));
        Out.push_back(static_cast<char>(0x80 | ((Code >> 6) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
    } else {
        Out.push_back(static_cast<char>(0xF0 | (Code >> 18)));
        Out.push_back(static_cast<char>(0x80 | ((Code >> 12) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | ((Code >> 6) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
    }
}

std::size_t DecodeCharRef(std::string_view Text, std::size_t At, std::string &Out, bool InAttribute) {
    if (At >= Text.size())
        return 0;
    if (Text[At] == '#')
        return decodeNumeric(Text, At, Out);
    // The longest name in the list that the text starts with.
    std::size_t run = 0;
    // The run is capped at LongestName, so a long word costs at most that many table searches.
    while (run < LongestName && At + run < Text.size() && isAlnum(Text[At + run]))
        ++run;
    if (run == 0)
        return 0;
    const NamedRef *found = nullptr;
    std::size_t length = 0;
    // "amp;" is tried whole first. For "&amp;x" the run is 3, Text[At+3] is ";", and the length is
    // 4.
    if (At + run < Text.size() && Text[At + run] == ';' && (found = findNamed(Text.substr(At, run + 1))))
        length = run + 1;
    // Without a match ending in ";", ever shorter prefixes are tried. For "&ampx" the tries are
    // "ampx" and then "amp", when the table holds it.
    for (std::size_t n = run; found == nullptr && n > 0; --n)
        if ((found = findNamed(Text.substr(At, n))))
            length = n;
    if (found == nullptr)
        return 0;
    // The attribute rule applies only to a name found without its ";". "&amp=1" returns 0 and
    // stays as written, while "&amp" at the end of the text is decoded.
    if (InAttribute && Text[At + length - 1] != ';' && At + length < Text.size()) {
        const char next = Text[At + length];
        if (next == '=' || isAlnum(next))
            return 0;
    }
    Out.append(found->Text);
    return length;
}
