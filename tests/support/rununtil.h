#pragma once

#include <functional>

// Runs the event loop until Done() holds; false when Seconds pass first.
bool RunUntil(const std::function<bool()> &Done, int Seconds = 60);
