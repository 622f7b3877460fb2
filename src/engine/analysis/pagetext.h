#pragma once

#include "engine/analysis/widevectors.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The passes over a page's text: compaction and the pattern pass that marks link values.
// Pure functions over a buffer. The values they mark are cleaned and split by
// analysis/linkvalue; the head's tags are read by analysis/headtag.

// Marker characters written into the compacted page text.
enum : char {
    MarkHref = 4,
    MarkValue = 5,
    MarkSrc = 6,
    MarkBase = 7,
    MarkLocation = 11,
    MarkAreaOpen = 14,
    MarkAreaClose = 16,
};

// Link kind of the robots file when it reports itself.
constexpr char KindRobots = 32;
// Link kind of refresh and redirect targets.
constexpr char KindRedirect = 'H';

std::string CompactText(const std::string &Text, bool LineFeedsToBlanks);
bool MarkPatterns(std::string &Text);
void CloseOpenAreas(std::string &Text);

// The compacted text of a page with its pattern markers and area closes written, as
// CompactText, MarkPatterns and CloseOpenAreas give it, and the positions of every marker
// in it, in order. The buffers keep their room from one page to the next.
struct TLinkText {
    std::string Buffer; // the text is its first Size bytes
    std::size_t Size = 0;
    std::vector<std::size_t> Markers;
    std::vector<std::pair<std::size_t, char>> Marks; // working list of the pattern pass
    std::string_view Text() const { return {Buffer.data(), Size}; }
};

// Fills Out from a page body in one pass; false when no pattern matched.
bool PrepareLinkText(const std::string &Body, TLinkText &Out);

// Index of the first byte below 32 (a marker, in a compacted text) at or after From;
// Text.size() when there is none.
std::size_t FindMarker(std::string_view Text, std::size_t From);

// The text that repeatedly replacing the first Find by Replacement, restarting at the
// beginning each time, would give; computed in one left-to-right pass. An empty Find
// changes nothing. Replacement must not contain Find.
std::string ReplaceAllRestarting(std::string_view Text, std::string_view Find, std::string_view Replacement);
