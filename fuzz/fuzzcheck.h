#pragma once

#include <cstdlib>

// Stops the run at a broken property, so that libFuzzer keeps the input that broke it.
inline void check(bool Condition) {
    if (!Condition)
        std::abort();
}
