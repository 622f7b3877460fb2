#pragma once

#include "engine/httpget.h"
#include "engine/httpscanimpl.h"

#include <string>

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

// Analyses one received page: raises OnPageReceived, then the head's OnMetaTag
// events, then hands every candidate link to HandleLink. Main thread only.
void AnalysePage(TImpl &Impl, THttpGet &Slot);

// Pure helpers over a buffer.
std::string CompactText(const std::string &Text, bool LineFeedsToBlanks);
bool MarkPatterns(std::string &Text);
void CloseOpenAreas(std::string &Text);
