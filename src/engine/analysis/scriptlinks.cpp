/*
 * Finds redirect-like forms in script text without parsing JavaScript. FindScriptLinks looks for
 * "location" or "openWin" at a word boundary, and locationTarget or openWinTarget check the syntax
 * after the word and return where a string must start. readString then decodes that literal's
 * escapes into a reused buffer. JavascriptUrlTarget applies the same reader to the first argument
 * of a javascript: URL, and IsClassicScriptType decides from a type attribute whether a block
 * holds script at all.
 */
#include "engine/analysis/scriptlinks.h"

#include "engine/analysis/charrefs.h"
#include "url/asciitext.h"

#include <array>

namespace {

bool isSpace(char C) {
    return C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '\f' || C == '\v';
}

bool isIdentifier(char C) {
    // Bytes from 0x80 up count as identifier characters, so a non-ASCII name ending in "location"
    // is not taken as the word.
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '_' || C == '$' ||
           static_cast<unsigned char>(C) >= 0x80;
}

std::size_t skipSpace(std::string_view Text, std::size_t At) {
    while (At < Text.size() && isSpace(Text[At]))
        ++At;
    return At;
}

// Reads Count hex digits at At; -1 when they are not there.
long hexNumber(std::string_view Text, std::size_t At, std::size_t Count) {
    // Too few characters left, as in a "\x4" at the end of the text, gives -1 like a bad digit.
    if (At + Count > Text.size())
        return -1;
    long value = 0;
    for (std::size_t k = 0; k < Count; ++k) {
        const int digit = HexDigitValue(Text[At + k]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// The string literal (in single or double quotes) that starts at At, its escapes decoded
// into Out. Returns the position after it; npos when there is none or it does not end on
// its line.
std::size_t readString(std::string_view Text, std::size_t At, std::string &Out) {
    Out.clear();
    if (At >= Text.size() || (Text[At] != '"' && Text[At] != '\''))
        return std::string_view::npos;
    const char quote = Text[At];
    for (std::size_t i = At + 1; i < Text.size(); ++i) {
        const char c = Text[i];
        if (c == quote)
            return i + 1;
        // A raw line break ends the search, so a stray quote cannot swallow the rest of the
        // script.
        if (c == '\n' || c == '\r')
            return std::string_view::npos;
        if (c != '\\') {
            Out.push_back(c);
            continue;
        }
        if (++i >= Text.size())
            return std::string_view::npos;
        const char e = Text[i];
        switch (e) {
        case 'n':
            Out.push_back('\n');
            break;
        case 't':
            Out.push_back('\t');
            break;
        case 'r':
            Out.push_back('\r');
            break;
        case 'b':
            Out.push_back('\b');
            break;
        case 'f':
            Out.push_back('\f');
            break;
        case 'v':
            Out.push_back('\v');
            break;
        case '0':
            Out.push_back('\0');
            break;
        // A backslash before a line break continues the string and adds nothing; for CR LF the LF
        // is consumed too.
        case '\r':
            if (i + 1 < Text.size() && Text[i + 1] == '\n')
                ++i;
            break; // a line continued
        case '\n':
            break;
        case 'x': {
            // Trace of "\x41": 0x41 becomes "A", and i += 2 plus the loop's ++i steps past both
            // digits.
            const long code = hexNumber(Text, i + 1, 2);
            if (code < 0)
                return std::string_view::npos;
            AppendUtf8(static_cast<char32_t>(code), Out);
            i += 2;
            break;
        }
        case 'u': {
            long code;
            if (i + 1 < Text.size() && Text[i + 1] == '{') {
                const std::size_t close = Text.find('}', i + 2);
                if (close == std::string_view::npos || close - (i + 2) > 6 || close == i + 2)
                    return std::string_view::npos;
                code = hexNumber(Text, i + 2, close - (i + 2));
                i = close;
            } else {
                code = hexNumber(Text, i + 1, 4);
                i += 4;
            }
            if (code < 0 || code > 0x10FFFF)
                return std::string_view::npos;
            if (code >= 0xD800 && code <= 0xDFFF)
                code = 0xFFFD; // half of a pair: no address holds one
            AppendUtf8(static_cast<char32_t>(code), Out);
            break;
        }
        default:
            Out.push_back(e); // \" \' \\ \/ and the rest stand for themselves
        }
    }
    return std::string_view::npos;
}

// After "location" at At: ".href =" / "=" or ".replace(" / ".assign(" followed by a
// string; the position of the string, or npos.
std::size_t locationTarget(std::string_view Text, std::size_t At) {
    std::size_t i = skipSpace(Text, At);
    bool call = false;
    // After ".href", ".replace" or ".assign" a further identifier character means another name, so
    // "location.search = ..." and "location.hrefs" both fail.
    if (i < Text.size() && Text[i] == '.') {
        i = skipSpace(Text, i + 1);
        if (MatchesNoCaseAt(Text, i, "HREF")) {
            i += 4;
        } else if (MatchesNoCaseAt(Text, i, "REPLACE")) {
            i += 7;
            call = true;
        } else if (MatchesNoCaseAt(Text, i, "ASSIGN")) {
            i += 6;
            call = true;
        } else {
            return std::string_view::npos;
        }
        if (i < Text.size() && isIdentifier(Text[i]))
            return std::string_view::npos; // location.hrefs, location.replaced, ...
        i = skipSpace(Text, i);
    }
    if (call) {
        if (i >= Text.size() || Text[i] != '(')
            return std::string_view::npos;
        return skipSpace(Text, i + 1);
    }
    // An assignment, not a comparison.
    if (i >= Text.size() || Text[i] != '=' || (i + 1 < Text.size() && Text[i + 1] == '='))
        return std::string_view::npos;
    return skipSpace(Text, i + 1);
}

std::size_t openWinTarget(std::string_view Text, std::size_t At) {
    std::size_t i = skipSpace(Text, At);
    // The literal must be openWin's first argument; "openWindow(...)" fails here since "dow" is
    // not "(".
    if (i >= Text.size() || Text[i] != '(')
        return std::string_view::npos;
    return skipSpace(Text, i + 1);
}

bool looksLikeAddress(std::string_view Link) {
    if (Link.empty())
        return false;
    for (char c : Link)
        if (isSpace(c))
            return false;
    // A link needs no blanks and at least one "." or "/": "page.html" passes, while "w" and "Hello
    // there" fail.
    return Link.find_first_of("./") != std::string_view::npos;
}

} // namespace

void FindScriptLinks(std::string_view Script,
                     const std::function<void(TScriptLink Kind, std::string_view Link)> &Found) {
    std::string link;
    for (std::size_t i = 0; i < Script.size(); ++i) {
        // OR-ing 0x20 lowers ASCII letters, so "L" and "O" pass this cheap filter too before the
        // full match.
        const char c = static_cast<char>(Script[i] | 0x20);
        if (c != 'l' && c != 'o')
            continue;
        // Word boundary: "window.location" counts since "." precedes it, while "mylocation" does
        // not.
        if (i > 0 && isIdentifier(Script[i - 1]))
            continue;
        std::size_t at = std::string_view::npos;
        TScriptLink kind;
        if (c == 'l' && MatchesNoCaseAt(Script, i, "LOCATION")) {
            kind = TScriptLink::Location;
            at = locationTarget(Script, i + 8);
        } else if (c == 'o' && MatchesNoCaseAt(Script, i, "OPENWIN")) {
            kind = TScriptLink::OpenWindow;
            at = openWinTarget(Script, i + 7);
        }
        if (at == std::string_view::npos)
            continue;
        const std::size_t end = readString(Script, at, link);
        if (end == std::string_view::npos)
            continue;
        // An empty literal reports nothing, though scanning still skips past it.
        if (!link.empty())
            Found(kind, link);
        // Scanning resumes after the literal, so location = 'location.html' does not rescan the
        // word inside the string.
        i = end - 1;
    }
}

std::string JavascriptUrlTarget(std::string_view Value) {
    std::size_t i = skipSpace(Value, 0);
    if (!MatchesNoCaseAt(Value, i, "JAVASCRIPT:"))
        return {};
    // 11 is the length of "JAVASCRIPT:". The name may hold dots, as in window.open.
    i = skipSpace(Value, i + 11);
    const std::size_t name = i;
    while (i < Value.size() && (isIdentifier(Value[i]) || Value[i] == '.'))
        ++i;
    if (i == name)
        return {};
    i = skipSpace(Value, i);
    if (i >= Value.size() || Value[i] != '(')
        return {};
    std::string link;
    // javascript:void(0) fails here, because the argument starts with "0" rather than a quote.
    if (readString(Value, skipSpace(Value, i + 1), link) == std::string_view::npos || !looksLikeAddress(link))
        return {};
    return link;
}

bool IsClassicScriptType(std::string_view Type) {
    while (!Type.empty() && isSpace(Type.front()))
        Type.remove_prefix(1);
    while (!Type.empty() && isSpace(Type.back()))
        Type.remove_suffix(1);
    // An absent or blank type means script.
    if (Type.empty())
        return true;
    std::string essence;
    // The essence is the text before ";", lowered and right-trimmed: "Text/JavaScript;
    // charset=utf-8" gives "text/javascript", which counts. "application/json" is in no entry of
    // the list, so its block is data.
    for (char c : Type.substr(0, Type.find(';')))
        essence.push_back(AsciiLower(c));
    while (!essence.empty() && isSpace(essence.back()))
        essence.pop_back();
    static constexpr std::array<std::string_view, 17> scripts = {
        "module",           "application/ecmascript", "application/javascript", "application/x-ecmascript",
        "application/x-javascript", "text/ecmascript", "text/javascript",     "text/javascript1.0",
        "text/javascript1.1", "text/javascript1.2",   "text/javascript1.3",   "text/javascript1.4",
        "text/javascript1.5", "text/jscript",         "text/livescript",      "text/x-ecmascript",
        "text/x-javascript"};
    for (std::string_view s : scripts)
        if (essence == s)
            return true;
    return false;
}
