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

// The parts of a web page a browser fetches to show it: scripts, style sheets, source
// maps, fonts, WebAssembly, icons. Comma-separated, as a site's type list holds them.
inline constexpr const char *WebPagePartTypes = "js,mjs,css,json,map,woff,woff2,ttf,otf,eot,wasm,ico";

// Whether Extension (lower case, without the dot) is one of WebPagePartTypes. Such links
// are typed by their extension, also where the table above lacks it, and are never
// fetched as pages.
bool IsWebPagePart(std::string_view Extension);
