/*
 * Finds the links in CSS text: each non-empty url(...) argument and @import target is passed to
 * Found, with Import telling the two apart. FindCssLinks walks the text one byte at a time and
 * skips comments, stray strings and escaped characters. readUrl and readString decode escapes
 * through readEscape into one shared buffer. A token that does not close properly is skipped past
 * its opening, and the scan goes on.
 */
#include "engine/analysis/cssurls.h"

#include "engine/analysis/charrefs.h"
#include "url/asciitext.h"

#include <string>

namespace {

bool isSpace(char C) {
    return C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '\f';
}

// Bytes of 0x80 and above count as name characters, so "éurl(" is not a url token.
bool isNameChar(char C) {
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '-' || C == '_' ||
           static_cast<unsigned char>(C) >= 0x80;
}

std::size_t skipSpace(std::string_view Text, std::size_t At) {
    while (At < Text.size() && isSpace(Text[At]))
        ++At;
    return At;
}

// A CSS escape after the backslash at At: appends what it stands for and returns the
// position after it.
std::size_t readEscape(std::string_view Text, std::size_t At, std::string &Out) {
    std::size_t i = At + 1;
    // A backslash at the end of the text yields nothing.
    if (i >= Text.size())
        return i;
    // A non-hex character after the backslash stands for itself. An escaped newline is dropped,
    // which lets a string go on across lines.
    if (HexDigitValue(Text[i]) < 0) {
        if (Text[i] != '\n')
            Out.push_back(Text[i]);
        return i + 1;
    }
    char32_t code = 0;
    std::size_t digits = 0;
    // Up to six hex digits are read. "\41 x" gives "A", the blank is consumed and "x" follows.
    while (i < Text.size() && digits < 6 && HexDigitValue(Text[i]) >= 0) {
        code = code * 16 + static_cast<char32_t>(HexDigitValue(Text[i]));
        ++i;
        ++digits;
    }
    if (i < Text.size() && isSpace(Text[i]))
        ++i; // the blank that ends an escape is part of it
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        code = 0xFFFD;
    AppendUtf8(code, Out);
    return i;
}

// A quoted string at At (on its quote): its text into Out; the position after it, or
// npos when it does not end before the line does.
std::size_t readString(std::string_view Text, std::size_t At, std::string &Out) {
    // On failure Out may hold part of the text; callers act on it only when the position is not
    // npos.
    const char quote = Text[At];
    Out.clear();
    for (std::size_t i = At + 1; i < Text.size();) {
        const char c = Text[i];
        if (c == quote)
            return i + 1;
        // An unescaped newline leaves the string unclosed. The whole string is then rejected.
        if (c == '\n')
            return std::string_view::npos;
        if (c == '\\') {
            i = readEscape(Text, i, Out);
            continue;
        }
        Out.push_back(c);
        ++i;
    }
    return std::string_view::npos;
}

// The argument of url( whose "(" is just before At; the position after its ")", or npos.
std::size_t readUrl(std::string_view Text, std::size_t At, std::string &Out) {
    std::size_t i = skipSpace(Text, At);
    if (i < Text.size() && (Text[i] == '"' || Text[i] == '\'')) {
        i = readString(Text, i, Out);
        if (i == std::string_view::npos)
            return i;
        i = skipSpace(Text, i);
        // After a quoted argument only blanks may come before ")". url("a" b) is rejected.
        return i < Text.size() && Text[i] == ')' ? i + 1 : std::string_view::npos;
    }
    Out.clear();
    while (i < Text.size()) {
        const char c = Text[i];
        if (c == ')')
            return i + 1;
        // A blank inside an unquoted argument must lead to ")". url(a b) is rejected.
        if (isSpace(c)) {
            i = skipSpace(Text, i);
            return i < Text.size() && Text[i] == ')' ? i + 1 : std::string_view::npos;
        }
        // A quote, "(" or control byte makes an unquoted argument malformed.
        if (c == '"' || c == '\'' || c == '(' || static_cast<unsigned char>(c) < 0x20)
            return std::string_view::npos;
        if (c == '\\') {
            i = readEscape(Text, i, Out);
            continue;
        }
        Out.push_back(c);
        ++i;
    }
    return std::string_view::npos;
}

} // namespace

void FindCssLinks(std::string_view Css, const std::function<void(std::string_view Link, bool Import)> &Found) {
    std::string link;
    std::size_t i = 0;
    while (i < Css.size()) {
        const char c = Css[i];
        if (c == '/' && i + 1 < Css.size() && Css[i + 1] == '*') {
            const std::size_t end = Css.find("*/", i + 2);
            // An unclosed comment runs to the end of the text.
            i = end == std::string_view::npos ? Css.size() : end + 2;
            continue;
        }
        if (c == '"' || c == '\'') {
            // A string outside url( and @import names nothing; skip it whole.
            const std::size_t end = readString(Css, i, link);
            // For an unclosed string only its quote is skipped, so the text after it is still
            // scanned.
            i = end == std::string_view::npos ? i + 1 : end;
            continue;
        }
        // "@import" is 7 bytes long. A name character right after it, as in "@imports", means it
        // is some other at-rule.
        if (c == '@' && MatchesNoCaseAt(Css, i + 1, "IMPORT") && !(i + 7 < Css.size() && isNameChar(Css[i + 7]))) {
            std::size_t at = skipSpace(Css, i + 7);
            std::size_t end = std::string_view::npos;
            if (at < Css.size() && (Css[at] == '"' || Css[at] == '\''))
                end = readString(Css, at, link);
            else if (MatchesNoCaseAt(Css, at, "URL("))
                end = readUrl(Css, at + 4, link);
            if (end != std::string_view::npos) {
                // An empty link is not reported, but the statement is still skipped whole.
                if (!link.empty())
                    Found(link, true);
                i = end;
                continue;
            }
            // A malformed @import skips only its keyword.
            i += 7;
            continue;
        }
        // A name character before it, as in "myurl(", means this is not the url token.
        if ((c == 'u' || c == 'U') && MatchesNoCaseAt(Css, i, "URL(") && !(i > 0 && isNameChar(Css[i - 1]))) {
            const std::size_t end = readUrl(Css, i + 4, link);
            if (end != std::string_view::npos) {
                if (!link.empty())
                    Found(link, false);
                i = end;
                continue;
            }
            // Only "url(" is skipped, so the argument's text is scanned again as ordinary CSS.
            i += 4;
            continue;
        }
        if (c == '\\') {
            // This step may pass the end of the text; the loop condition stops it there.
            i += 2; // an escaped character starts nothing
            continue;
        }
        ++i;
    }
}
