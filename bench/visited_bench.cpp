#include "engine/crawl/sortedlist.h"
#include "engine/crawl/visitedlist.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Distinct URL-like keys spread over a few hosts and folders, made once per size.
const std::vector<std::string> &urlKeys(std::size_t count) {
    static std::vector<std::string> keys;
    if (keys.size() < count) {
        keys.clear();
        keys.reserve(count);
        std::uint64_t state = 0x9E3779B97F4A7C15ull;
        for (std::size_t n = 0; n < count; ++n) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            keys.push_back("http://www.site" + std::to_string(state >> 60) + ".example.com/docs/section" +
                           std::to_string((state >> 40) % 97) + "/file" + std::to_string(n) + ".html");
        }
    }
    return keys;
}

// Time per insert is the reported "insert" counter (seconds per item, shown in ns).
void perInsertCounter(benchmark::State &state, std::size_t count) {
    state.counters["insert"] =
        benchmark::Counter(static_cast<double>(count),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Inserting count distinct URLs into a set that starts with the engine's room of 32000
// entries, growing as a long scan does (fresh memory included). With "presized", the set
// starts with room for all of them and keeps its memory between runs: what is left is
// the cost of the structure itself.
void visitedInsert(benchmark::State &state, bool presized) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<std::string> &keys = urlKeys(count);
    TVisitedList visited(presized ? count : 32000);
    for (auto _ : state) {
        int index = 0;
        for (std::size_t n = 0; n < count; ++n)
            benchmark::DoNotOptimize(visited.FindOrInsert(keys[n], true, index));
        benchmark::DoNotOptimize(index);
        state.PauseTiming(); // emptying the set between scans is not part of inserting
        visited.Clear();
        state.ResumeTiming();
    }
    perInsertCounter(state, count);
}

void BM_VisitedListInsert(benchmark::State &state) {
    visitedInsert(state, false);
}
void BM_VisitedListInsertPresized(benchmark::State &state) {
    visitedInsert(state, true);
}
BENCHMARK(BM_VisitedListInsert)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VisitedListInsertPresized)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

// The shifting sorted array, for comparison at a size where it is still usable.
void BM_SortedListFindOrInsert(benchmark::State &state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<std::string> &keys = urlKeys(count);
    TQuickSortStringList list(32000);
    for (auto _ : state) {
        int found = 0, insert = 0;
        for (std::size_t n = 0; n < count; ++n)
            benchmark::DoNotOptimize(list.FindOrInsert(keys[n], true, found, insert));
        state.PauseTiming();
        list.Clear();
        state.ResumeTiming();
    }
    perInsertCounter(state, count);
}
BENCHMARK(BM_SortedListFindOrInsert)->Arg(10'000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
