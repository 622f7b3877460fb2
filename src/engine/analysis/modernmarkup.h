#pragma once

#include <functional>
#include <string_view>

// Link candidates that the classic pattern scanner cannot see, found in one pass over a
// page body (a pure function: bytes in, candidates out, in page order):
// - every URL of a srcset or data-srcset candidate list (descriptors such as "2x" or
//   "640w" dropped),
// - the values of data-src and poster, and of src on a <source> element,
// - the content of a <meta> tag whose property or name is og:image or og:video (also
//   og:image:url, og:video:secure_url and the like),
// - the argument of every CSS url(...), quoted or not (style attributes and <style>
//   blocks alike).
// Attribute values may be in double quotes, single quotes or none; "&amp;" becomes "&".
// Candidates are handed over trimmed and not yet resolved; a url( without its ")" and a
// value without its closing quote yield nothing. Time is linear in the page's length;
// nothing is kept between calls.
void FindModernLinks(std::string_view Page, const std::function<void(std::string_view Candidate)> &Found);
