#pragma once

#include <string_view>

// Case changes of the engine touch only the ASCII letters.
char AsciiUpper(char c);

// Whether Text holds UpperWord, letters a to z of Text compared as upper case.
bool ContainsNoCase(std::string_view Text, std::string_view UpperWord);
