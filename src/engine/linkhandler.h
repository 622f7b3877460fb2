#pragma once

#include "engine/crackurl.h"
#include "engine/httpget.h"
#include "engine/httpscanimpl.h"
#include "engine/sortedlist.h"

#include <string>

// Resolves, filters, types, reports and queues one candidate link of a page.
void HandleLink(TImpl &Impl, const std::string &Link, char Kind, int Area, THttpGet &Slot, TCrackUrl &Scratch);

// Pure helpers.
bool ContainsAnyWord(const TQuickSortStringList &List, const std::string &Text);
// Sets Scheme and TypeLink ("htm", an extension of the file type table, or "0").
void LinkTypeOf(const std::string &Resolved, std::string &Scheme, std::string &TypeLink);
