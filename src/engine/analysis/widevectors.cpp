/*
 * Decides at run time whether AVX-512 paths may run: one process-wide flag and, when
 * LH_TEXT_AVX512 is defined, a CPU feature check for each path.
 */
#include "engine/analysis/widevectors.h"

#include <atomic>

namespace {

std::atomic<bool> wideVectorsAllowed{true};

} // namespace

void SetWideVectorsAllowed(bool Allowed) {
    wideVectorsAllowed.store(Allowed, std::memory_order_relaxed);
}

#if defined(LH_TEXT_AVX512)
bool WideVectorsForScan() {
    if (!wideVectorsAllowed.load(std::memory_order_relaxed))
        return false;
    // The CPU is queried once, but the flag is read on every call, so switching it takes effect at
    // once.
    static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
    return have;
}

bool WideVectorsForCompaction() {
    if (!wideVectorsAllowed.load(std::memory_order_relaxed))
        return false;
    static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512vbmi2");
    return have;
}
#endif
