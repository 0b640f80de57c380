// The platform benchmarks' main: child scenarios, a machine root of its own, then the benchmarks.
#include "platform/bench/main_bench.cpp"
