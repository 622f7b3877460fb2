#pragma once

// Whether the text passes may use AVX-512 where the CPU has it (the default); when not,
// they take their portable paths, which tests compare against.
void SetWideVectorsAllowed(bool Allowed);

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define LH_TEXT_AVX512 1
#include <immintrin.h>

// The instruction sets of the pattern scan and the value look.
#define LH_AVX512_SCAN_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,bmi")))

// True when the CPU has what LH_AVX512_SCAN_TARGET code needs and it is allowed.
bool WideVectorsForScan();
// True when the CPU has what the compaction's wide path needs (AVX-512 VBMI2) and it is
// allowed.
bool WideVectorsForCompaction();
#endif
