// The progress thread's run for one job: wait for the spooler job, publish
// the job's items, then every cycle publish the progress and apply the
// command a status window wrote back, until printing is done.
#pragma once

#include <functional>

#include "platform/win_types.h"
#include "progress/progress_bridge.h"
#include "progress/progress_source.h"

namespace jobkeep {

struct ProgressTiming {
  DWORD wait_ms = 100;   // between looks for the spooler job
  DWORD cycle_ms = 500;  // between progress cycles
  // The pause between steps; the process clock's Sleep unless a test records it.
  std::function<void(DWORD)> sleep;
};

// Writes items 1, 21, 101 and 2, then signals them in the same order.
void PublishJobItems(ProgressSource& source, CProgressBridge& bridge);
// One cycle: items 102, 103 and 104 as the clock gives them, the command of
// item 201 applied, item 101 written. False when printing is done.
bool RunProgressCycle(ProgressSource& source, CProgressBridge& bridge);
// Publishes one job: 0 when it could not start, 1 after a run.
int RunProgress(ProgressSource& source, const ProgressTiming& timing = {});

}  // namespace jobkeep
