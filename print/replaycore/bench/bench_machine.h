// The machine the page benchmarks print on: a temporary machine root with
// the built modules, the demo printer with a 720-dpi model, its sheets in
// C:\WINDOWS (output type 1, and enhancement off and on, type 257) and
// drawfix's A4 720-dpi pages in C:\bench. The benchmark program exports the
// progress callback and notes when each copy starts.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "replay_session.h"

namespace replaycore::bench {

// Sets the benchmark machine up at the first call; makes its root current.
void UseBenchMachine();

// A job of one page of C:\bench (`name`.drawcmd and .drawobj) on `sheet`,
// written as a file to C:\bench\out.prn.
replayhost::Job BenchJob(const std::string& name, const std::string& sheet);

// The generator's mode for the next print: halftoned planes, or each band
// passed through as checksums of its bytes.
void SetGeneratorMode(bool halftone);

// Prints the job once; false with the reason.
bool PrintOnce(const replayhost::Job& job, std::string& error);

// When each copy of the last print began (its first band report) and when
// the sheet ended (its last report).
struct CopyTimes {
  std::vector<std::chrono::steady_clock::time_point> starts;
  std::chrono::steady_clock::time_point end;
};
const CopyTimes& LastCopyTimes();

// Resident memory of the process now and its peak, in bytes, from
// /proc/self/status.
std::uint64_t ResidentBytes();
std::uint64_t PeakResidentBytes();

// Prints the photo page with `sheet` in a child process (this program with
// --print-peak) and gives the child's peak resident bytes above its start.
bool PeakOfPrintInChild(const std::string& sheet, double& bytes, std::string& error);

}  // namespace replaycore::bench
