#pragma once

#include "url/crackurl.h"

#include <string>

// Pure steps of link handling: resolving a found link against its page and typing it.

// Sets Scheme and TypeLink ("htm", an extension of the file type table, or "0").
void LinkTypeOf(const std::string &Resolved, std::string &Scheme, std::string &TypeLink);
// Resolves Link found on the page at PageUrl. Sets TypeLink to "call" or "mail" for those
// schemes (the address after the scheme, without its "?" part, is returned) and leaves
// it alone otherwise. Empty when the link cannot be resolved.
std::string ResolveLink(const std::string &Link, const std::string &PageUrl, std::string &TypeLink);
// The same against a page address split beforehand, into Resolved.
void ResolveLink(const std::string &Link, const TUrlBase &Page, std::string &Resolved, std::string &TypeLink);
