#pragma once

#include <string>
#include <string_view>

// Why a response looks like a refusal of automated clients (a challenge page of a bot
// check, or a "come back later" with Retry-After): status 403, 429 or 503 together with a
// Retry-After header, a header of a known bot check, or a page that asks to prove a human
// is there. Empty when the response shows none of these. ResponseHeaders is the header
// text as received; only the first 64 KB of Body are looked at.
std::string RefusalSign(int Status, std::string_view ResponseHeaders, std::string_view Body);

// The advice shown with such a refusal of the starting page.
std::string RefusalAdvice(const std::string &Sign);
