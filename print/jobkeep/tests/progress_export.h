// The test program stands in for the job-queue program: it exports the
// replay engine's progress callback as ordinal 100 and forwards it to the
// controller a test names here.
#pragma once

#include "controller/replay_progress_export.h"

namespace jobkeep::testing {

// The host the exported callback forwards to; a test sets it while it runs.
ReplayProgressHost& ProgressHost();

}  // namespace jobkeep::testing
