#pragma once

#include <functional>
#include <string>
#include <string_view>

// Links that scripts name in the few forms a page uses to send the browser elsewhere:
// an assignment to location or location.href, a call of location.replace or
// location.assign, and the openWin helper of older sites. Pure functions over a buffer.

// Which of the forms named the link.
enum class TScriptLink { Location, OpenWindow };

// Calls Found with each link of those forms in Script (the text of a script block or an
// event attribute), with the string's escapes (\", \/, \u002F, ...) decoded, in order.
// Only a string literal counts: a variable or an expression names no link.
void FindScriptLinks(std::string_view Script, const std::function<void(TScriptLink Kind, std::string_view Link)> &Found);

// The link of a "javascript:" URL: the first argument of its call when that is a string
// literal that looks like an address (javascript:openWin('page.html','w') gives page.html);
// empty for every other script (javascript:void(0), javascript:alert('Hello there')).
std::string JavascriptUrlTarget(std::string_view Value);

// Whether a script block of this type attribute holds script (its links count), rather
// than data or a template.
bool IsClassicScriptType(std::string_view Type);
