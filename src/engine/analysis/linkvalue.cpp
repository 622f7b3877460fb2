#include "engine/analysis/linkvalue.h"

#include "engine/analysis/pagetext.h"
#include "engine/analysis/scriptlinks.h"
#include "url/asciitext.h"

#include <array>

namespace {

// No address anyone writes is longer; a longer value is data, not a link.
constexpr std::size_t MaxLink = 32000;

bool isAlpha(char C) {
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z');
}

// The scheme of a value as written; empty when it has none (a relative reference).
std::string_view schemeOf(std::string_view Value) {
    if (Value.empty() || !isAlpha(Value[0]))
        return {};
    for (std::size_t i = 1; i < Value.size(); ++i) {
        const char c = Value[i];
        if (c == ':')
            return Value.substr(0, i);
        if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return {};
    }
    return {};
}

// Word is in capitals.
bool equalsNoCase(std::string_view Text, std::string_view Word) {
    return Text.size() == Word.size() && MatchesNoCaseAt(Text, 0, Word);
}

// The schemes whose links the engine reports: web pages and files, and mail and call
// addresses.
bool knownScheme(std::string_view Scheme) {
    for (std::string_view known : {"HTTP", "HTTPS", "FTP", "MAILTO", "CALLTO", "MMS"})
        if (equalsNoCase(Scheme, known))
            return true;
    return false;
}

// Surrounding blanks and control characters dropped, tabs and line breaks inside removed,
// as a browser reads an address.
std::string_view urlClean(std::string_view Value, std::string &Scratch) {
    while (!Value.empty() && static_cast<unsigned char>(Value.front()) <= 0x20)
        Value.remove_prefix(1);
    while (!Value.empty() && static_cast<unsigned char>(Value.back()) <= 0x20)
        Value.remove_suffix(1);
    bool inner = false;
    for (char c : Value)
        inner = inner || c == '\t' || c == '\n' || c == '\r';
    if (!inner)
        return Value;
    std::string cleaned;
    cleaned.reserve(Value.size());
    for (char c : Value)
        if (c != '\t' && c != '\n' && c != '\r')
            cleaned.push_back(c);
    Scratch = std::move(cleaned);
    return Scratch;
}

} // namespace

bool CleanLinkValue(std::string_view Value, char Kind, std::string_view &Candidate, std::string &Scratch) {
    // Most values are plain relative or absolute addresses: one pass over the value tells
    // which of the rules below can apply at all.
    enum : unsigned char { Control = 1, Colon = 2, Angle = 4, LetterW = 8, Slash = 16, BlankOrSemicolon = 32 };
    static constexpr auto classes = [] {
        std::array<unsigned char, 256> table{};
        for (int c = 0; c <= 0x20; ++c)
            table[c] = Control;
        table[' '] = Control | BlankOrSemicolon;
        table[';'] = BlankOrSemicolon;
        table[':'] = Colon;
        table['<'] = table['>'] = Angle;
        table['w'] = table['W'] = LetterW;
        table['/'] = Slash;
        return table;
    }();
    unsigned char seen = 0;
    for (char c : Value)
        seen |= classes[static_cast<unsigned char>(c)];
    std::string_view value = Value;
    if (seen & Control)
        value = urlClean(Value, Scratch);
    if (value.empty() || value.size() > MaxLink || ((seen & LetterW) && ContainsNoCase(value, "TOP.WINDOW")))
        return false;
    if (seen & Colon) {
        std::string_view scheme = schemeOf(value);
        if (equalsNoCase(scheme, "JAVASCRIPT")) {
            std::string target = JavascriptUrlTarget(value);
            Scratch = std::move(target);
            value = urlClean(Scratch, Scratch);
            if (value.empty())
                return false;
            seen |= Angle | Slash | BlankOrSemicolon; // check the new value in full below
            scheme = schemeOf(value);
        }
        if (!scheme.empty() && !knownScheme(scheme))
            return false;
    }
    // A quote never closed runs the value into the markup after it: a value holding a tag
    // keeps what comes before the first "<" or ">". A lone "<" or ">" (written as &lt;)
    // is part of the address.
    if (seen & Angle) {
        bool tag = false;
        for (std::size_t i = value.find('<'); i != std::string_view::npos && !tag; i = value.find('<', i + 1))
            tag = i + 1 < value.size() && (isAlpha(value[i + 1]) || value[i + 1] == '/' || value[i + 1] == '!');
        if (tag) {
            value = value.substr(0, value.find_first_of("<>"));
            while (!value.empty() && static_cast<unsigned char>(value.back()) <= 0x20)
                value.remove_suffix(1);
        }
    }
    if (value.empty() || value == "=" || value == "true" || value == "false")
        return false;
    if (Kind == MarkValue && (value.find('/') == std::string_view::npos ||
                              value.find_first_of(" ;") != std::string_view::npos))
        return false;
    Candidate = value;
    return true;
}

void SplitCandidates(std::string_view Value, std::vector<std::string_view> &Out) {
    Out.clear();
    auto absolute = [](std::string_view Part) {
        while (!Part.empty() && Part.front() == ' ')
            Part.remove_prefix(1);
        return MatchesNoCaseAt(Part, 0, "HTTP://") || MatchesNoCaseAt(Part, 0, "HTTPS://");
    };
    if (Value.find(',') != std::string_view::npos) {
        std::vector<std::string_view> parts;
        std::size_t start = 0;
        bool list = true;
        for (;;) {
            const std::size_t comma = Value.find(',', start);
            std::string_view part = Value.substr(start, comma == std::string_view::npos ? Value.npos : comma - start);
            while (!part.empty() && part.front() == ' ')
                part.remove_prefix(1);
            while (!part.empty() && part.back() == ' ')
                part.remove_suffix(1);
            if (!absolute(part)) {
                list = false;
                break;
            }
            parts.push_back(part);
            if (comma == std::string_view::npos)
                break;
            start = comma + 1;
        }
        if (list && parts.size() > 1) {
            Out = std::move(parts);
            return;
        }
    }
    Out.push_back(Value);
}
