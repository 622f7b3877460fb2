#pragma once

#include <string>

// The kinds of link a page names, and the compaction of a page's head text. Pure
// functions over a buffer.

// The kind of a link: what named it. It travels with every candidate to link handling
// and, for followed pages, into the queue.
enum : char {
    MarkHref = 4,      // an href (and the openWin helper of scripts)
    MarkValue = 5,     // an option's value
    MarkSrc = 6,       // a src, and the sources of modern markup and style sheets
    MarkBase = 7,      // the page's base address
    MarkLocation = 11, // a script sending the browser elsewhere
};

// Link kind of the robots file when it reports itself.
constexpr char KindRobots = 32;
// Link kind of refresh and redirect targets.
constexpr char KindRedirect = 'H';
// Link kinds of the style sheets in the queue: one a page links, and one such a sheet
// imports. A sheet is read for the images and fonts it names; the imports of an imported
// sheet are not followed, so that a chain of imports costs one fetch more at most.
constexpr char KindStyleSheet = 'C';
constexpr char KindImportedSheet = 'I';
constexpr bool IsStyleSheetKind(char Kind) {
    return Kind == KindStyleSheet || Kind == KindImportedSheet;
}

// The head's text as its tags are read: control characters dropped (a line feed becomes
// a blank when LineFeedsToBlanks), and a blank dropped after "=" or before a blank or "=".
std::string CompactText(const std::string &Text, bool LineFeedsToBlanks);
