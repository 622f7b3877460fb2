#pragma once

#include "engine/analysis/linktype.h"
#include "engine/crawl/fetchslot.h"
#include "engine/crawl/scanstate.h"
#include "engine/crawl/sortedlist.h"
#include "url/crackurl.h"

#include <string>
#include <string_view>

// Resolves, filters, types, reports and queues one candidate link of a page.
void HandleLink(TImpl &Impl, const std::string &Link, char Kind, int Area, TFetchSlot &Slot,
                TCrackUrl &Scratch);

// What link handling keeps from one link of a page to the next: the page's address split
// once, and buffers whose room is reused.
struct TLinkBuffers {
    TUrlBase Page;
    std::string Resolved, TypeLink, Scheme, UrlPath;
};

// As HandleLink, with buffers kept from one link of a page to the next.
void HandleLink(TImpl &Impl, const std::string &Link, char Kind, int Area, TFetchSlot &Slot, TCrackUrl &Scratch,
                TLinkBuffers &Buffers);

// As HandleLink for a link already resolved against the page (by the page parser):
// Resolved and TypeLink are what resolving gave.
void HandleResolvedLink(TImpl &Impl, std::string_view Resolved, std::string_view TypeLink, char Kind, int Area,
                        TFetchSlot &Slot, TCrackUrl &Scratch, TLinkBuffers &Buffers);

// Whether Resolved passes the keyword filter and limiter.
bool PassesKeywords(const TImpl &Impl, const std::string &Resolved);
// Whether a link at Resolved (cracked as Url) is within the part of the web the scan keeps
// to: the whole web, the starting site, or the starting site's path.
bool InFollowScope(const TImpl &Impl, const std::string &Resolved, const TCrackUrl &Url);
// Whether Url is on a host the scan keeps to: any host when it follows the whole web, else
// the starting site's.
bool OnScopeHost(const TImpl &Impl, const TCrackUrl &Url);

// Whether Text holds one of the words of List.
bool ContainsAnyWord(const TQuickSortStringList &List, const std::string &Text);
