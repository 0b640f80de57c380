// The job-level benchmarks' machine and the child run that measures one
// job's peak resident memory in a fresh process.
#pragma once

namespace jobkeep::bench {

// Runs as a child of BM_JobPeakResident: prints the ten-sheet job the parent
// wrote once, through the controller ("controller") or replayhost's session
// ("replayhost"), in the current machine root, and writes the resident bytes
// before and the peak after; the exit code.
int PrintPeakInChild(const char* route);

}  // namespace jobkeep::bench
