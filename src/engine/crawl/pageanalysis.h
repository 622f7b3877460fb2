#pragma once

#include "engine/analysis/pagetext.h"

struct TImpl;
struct TFetchSlot;

// Analyses one received page: raises OnPageReceived, then the head's OnMetaTag
// events, then hands every candidate link to HandleLink. Main thread only.
void AnalysePage(TImpl &Impl, TFetchSlot &Slot);
