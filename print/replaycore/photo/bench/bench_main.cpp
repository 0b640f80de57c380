// The one main of replaycore_bench, shared by the replay and photo benchmarks.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
