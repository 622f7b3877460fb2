#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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
