#pragma once

#include "engine/analysis/pagetext.h"

struct TImpl;
struct TFetchSlot;

// Analyses one received page: raises OnPageReceived, then the head's OnMetaTag
// events, then hands every candidate link to HandleLink. Main thread only.
void AnalysePage(TImpl &Impl, TFetchSlot &Slot);

// Starts reading a page that arrived whole on the parser's thread, ahead of its turn
// (on a machine with more than one core); AnalysePage then takes what it found.
void ReadPageAhead(TImpl &Impl, TFetchSlot &Slot);
