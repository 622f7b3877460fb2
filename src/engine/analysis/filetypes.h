#pragma once

#include <string_view>

// One row of the built-in table of file types the engine knows.
struct TType {
    std::string_view Extension;   // lower case, without the dot
    std::string_view Description; // one line
};

constexpr int FileTypeCount = 668;

// Rows 1..668 in table order ($ and @ before digits before letters).
const TType &FileTypeRow(int Number);

// Number of the row whose Extension equals Extension exactly, or -1.
int FindFileType(std::string_view Extension);
