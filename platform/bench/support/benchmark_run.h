// The main of a benchmark program: runs the benchmarks the command line
// selects, as BENCHMARK_MAIN does, and says in its exit status whether they
// measured what they were meant to.
#pragma once

namespace benchsupport {

// 0 when every benchmark ran; 1 when an argument was not understood or a
// benchmark reported an error (its "ERROR OCCURRED" line: lost or repeated
// work, a failed set-up), so that scripts running it see the failure.
int RunBenchmarks(int& argc, char** argv);

}  // namespace benchsupport
