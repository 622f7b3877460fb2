#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The passes over a page's text: compaction, the pattern pass that marks link values,
// the cleaning and splitting of those values, and the head's tags. Pure functions over
// a buffer.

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

// Whether the text passes may use AVX-512 where the CPU has it (the default); when not,
// they take their portable paths, which tests compare against.
void SetWideVectorsAllowed(bool Allowed);

// Fills Out from a page body in one pass; false when no pattern matched.
bool PrepareLinkText(const std::string &Body, TLinkText &Out);

// Index of the first byte below 32 (a marker, in a compacted text) at or after From;
// Text.size() when there is none.
std::size_t FindMarker(std::string_view Text, std::size_t From);

// The text that repeatedly replacing the first Find by Replacement, restarting at the
// beginning each time, would give; computed in one left-to-right pass. An empty Find
// changes nothing. Replacement must not contain Find.
std::string ReplaceAllRestarting(std::string_view Text, std::string_view Find, std::string_view Replacement);

// Cleans a completed quoted value of link kind Kind in place. False when the value is
// rejected; on true, Value is what goes on to the candidate split (not yet trimmed).
bool CleanLinkValue(std::string &Value, char Kind);

// The candidate links of a cleaned value, split at commas, in order.
std::vector<std::string> SplitCandidates(const std::string &Text);

// What CleanLinkValue, trimming and SplitCandidates make of a completed value, told
// without changing it, for values that hold none of the characters those steps change or
// split at. NotPlain: the value must take those steps. NoCandidate: it yields no link.
// OneCandidate: it yields one link, the value itself.
enum class TPlainValue { NotPlain, NoCandidate, OneCandidate };

// The characters of a value that decide how it is handled, found in one pass.
struct TValueTraits {
    bool Plain = true; // none of the characters cleaning, trimming or splitting act on
    bool Slash = false, Semicolon = false, Colon = false, TopWindow = false;
    std::size_t FirstHash = std::string_view::npos; // position of the first "#"
};
TValueTraits InspectValue(std::string_view Value);

TPlainValue ClassifyPlainValue(std::string_view Value, char Kind, const TValueTraits &Traits);
inline TPlainValue ClassifyPlainValue(std::string_view Value, char Kind) {
    return ClassifyPlainValue(Value, Kind, InspectValue(Value));
}

// One tag of the page head, as handed to the OnMetaTag event.
struct THeadTag {
    std::string TagType;
    std::string Names[3];
    std::string Values[3];
    bool Complete = false; // the walk ended inside a value: the tag is reported
};

// Parses the text between "<" and ">" of a head tag (T) and its upper-case copy (TU).
THeadTag ParseHeadTag(const std::string &T, const std::string &TU);

// The target of a meta refresh tag, or empty when the tag is none (not yet resolved).
std::string MetaRefreshTarget(const THeadTag &Tag);
