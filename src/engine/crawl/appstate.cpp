/*
 * Holds the process-wide shutdown flag as an atomic, readable and settable from any thread.
 */
#include "engine/crawl/appstate.h"

#include <atomic>

namespace {
std::atomic<bool> shuttingDown{false};
}

void SetApplicationShuttingDown(bool ShuttingDown) {
    shuttingDown = ShuttingDown;
}

bool ApplicationShuttingDown() {
    return shuttingDown;
}
