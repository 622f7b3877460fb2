#pragma once

#include <cstddef>
#include <string_view>

// Case changes of the engine touch only the ASCII letters.
inline char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
inline char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Index of the first A, B or C in Text at or after From; npos when none.
std::size_t FindAnyOf(std::string_view Text, std::size_t From, char A, char B, char C);

// Whether Text holds a control character (below 32, or 127).
bool HasControl(std::string_view Text);

// Whether Text at Position starts with UpperWord, letters a to z of Text compared as upper case.
bool MatchesNoCaseAt(std::string_view Text, std::size_t Position, std::string_view UpperWord);

// Whether Text holds UpperWord, letters a to z of Text compared as upper case.
bool ContainsNoCase(std::string_view Text, std::string_view UpperWord);
