// The job-level benchmarks' machine and the child run that measures one
// job's peak resident memory in a fresh process.
#pragma once

#include "controller/replay_progress_export.h"

namespace jobkeep::bench {

// The context the controllers' engines are initialised with, and the host
// the program's exported progress callback forwards their reports to.
void* ControllerEngineContext();
ReplayProgressHost& ControllerProgressHost();

// Runs as a child of BM_JobPeakResident: prints the ten-sheet job the parent
// wrote once, through the controller ("controller") or replayhost's session
// ("replayhost"), in the current machine root, and writes the resident bytes
// before and the peak after; the exit code.
int PrintPeakInChild(const char* route);

}  // namespace jobkeep::bench
