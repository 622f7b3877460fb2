#pragma once

#include "engine/crawl/fetchslot.h"
#include "engine/crawl/scanstate.h"
#include "engine/crawl/sortedlist.h"
#include "engine/url/crackurl.h"

#include <string>

// Resolves, filters, types, reports and queues one candidate link of a page.
void HandleLink(TImpl &Impl, const std::string &Link, char Kind, int Area, THttpGet &Slot,
                TCrackUrl &Scratch);

// What link handling keeps from one link of a page to the next: the page's address split
// once, and buffers whose room is reused.
struct TLinkBuffers {
    TUrlBase Page;
    std::string Resolved, TypeLink, Scheme, UrlPath;
};

// As HandleLink; true when the link got as far as the visited list (it is now there,
// so handling the same link text again from the same page changes nothing).
bool HandleLinkReachedVisited(TImpl &Impl, const std::string &Link, char Kind, int Area, THttpGet &Slot,
                              TCrackUrl &Scratch, TLinkBuffers &Buffers);

// Pure helpers.
bool ContainsAnyWord(const TQuickSortStringList &List, const std::string &Text);
// Sets Scheme and TypeLink ("htm", an extension of the file type table, or "0").
void LinkTypeOf(const std::string &Resolved, std::string &Scheme, std::string &TypeLink);
// Resolves Link found on the page at PageUrl. Sets TypeLink to "call" or "mail" for those
// schemes (the address after the scheme, without its "?" part, is returned) and leaves
// it alone otherwise. Empty when the link cannot be resolved.
std::string ResolveLink(const std::string &Link, const std::string &PageUrl, std::string &TypeLink);
// The same against a page address split beforehand, into Resolved.
void ResolveLink(const std::string &Link, const TUrlBase &Page, std::string &Resolved, std::string &TypeLink);
