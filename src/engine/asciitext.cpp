#include "engine/asciitext.h"

char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool ContainsNoCase(std::string_view Text, std::string_view UpperWord) {
    if (UpperWord.size() > Text.size())
        return false;
    for (std::size_t i = 0; i + UpperWord.size() <= Text.size(); ++i) {
        std::size_t k = 0;
        while (k < UpperWord.size() && AsciiUpper(Text[i + k]) == UpperWord[k])
            ++k;
        if (k == UpperWord.size())
            return true;
    }
    return false;
}
