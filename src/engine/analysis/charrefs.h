#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Character references as HTML reads them inside an attribute value: named (the whole
// list of the HTML standard), decimal and hexadecimal, with the standard's replacements
// for numbers that name no usable character.

// Reads the reference that starts at Text[At] (just after its "&") and appends what it
// stands for to Out, as UTF-8. Returns how many bytes of Text after the "&" it used; 0
// when there is no reference there, and then nothing is appended (the "&" stays as it
// is). In an attribute value (InAttribute), a named reference without its ";" is decoded
// only when the next character is neither "=" nor a letter or digit.
std::size_t DecodeCharRef(std::string_view Text, std::size_t At, std::string &Out, bool InAttribute = true);

// The value of a hexadecimal digit; -1 for any other character.
int HexDigitValue(char C);

// Appends the UTF-8 form of a code point.
void AppendUtf8(char32_t Code, std::string &Out);
