#pragma once

#include <string>
#include <string_view>
#include <vector>

// What an attribute value or a script string becomes on its way to link handling: the
// clean-up a browser's address parser makes (surrounding blanks and control characters
// dropped, tabs and line breaks inside removed), then the engine's rules of what is a
// link. Pure functions.

// The candidate a value of link kind Kind yields, a view into Value or into Scratch;
// false when it yields none:
// - a value that mentions top.window, is empty, is "=" or is "true" or "false";
// - a script value: "javascript:" yields only the address its call names
//   (javascript:openWin('page.html')); every other scheme that is not a web or mail
//   address (data:, blob:, about:, tel:, ...) yields nothing, and is never read as a
//   relative link;
// - an option's value (kind 5) without a "/", or with a blank or ";";
// - a value longer than any address anyone writes.
// A value that runs into markup (a quote never closed) keeps what comes before its first
// "<" or ">".
bool CleanLinkValue(std::string_view Value, char Kind, std::string_view &Candidate, std::string &Scratch);

// The candidates of a cleaned value: a list of absolute web addresses joined by commas
// gives each of them; any other value is one candidate, commas and all.
void SplitCandidates(std::string_view Value, std::vector<std::string_view> &Out);
