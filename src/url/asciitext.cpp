/*
 * Case-insensitive ASCII matching against a word already given in upper case. MatchesNoCaseAt
 * compares at one position. ContainsNoCase picks candidate positions and confirms each with
 * MatchesNoCaseAt. When the word has a character that is not A to Z, it uses memchr on that
 * character; otherwise it scans for either case of the word's first letter.
 */
#include "url/asciitext.h"

#include <cstring>

bool MatchesNoCaseAt(std::string_view Text, std::size_t Position, std::string_view UpperWord) {
    // Subtracting rather than adding keeps Position plus the word size from overflowing; a
    // Position past the end gives false.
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
    while (anchor < UpperWord.size() && UpperWord[anchor] >= 'A' && UpperWord[anchor] <= 'Z')
        ++anchor;
    if (anchor < UpperWord.size()) {
        const char *begin = Text.data();
        // For a text of 10 and "MAILTO:" (7, anchor 6), last is begin + 3 + 6 = begin + 9.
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
    // Every character here is A to Z, so this gives the first letter's lower case.
    const char firstLower = static_cast<char>(first - 'A' + 'a');
    for (std::size_t i = 0; i + UpperWord.size() <= Text.size(); ++i)
        if ((Text[i] == first || Text[i] == firstLower) && MatchesNoCaseAt(Text, i, UpperWord))
            return true;
    return false;
}
