// The provider benchmarks' main: child scenarios (the benchmarks on hubs run
// the provider in a process of its own), a machine root of its own, then the benchmarks.
#include "platform/bench/main_bench.cpp"
