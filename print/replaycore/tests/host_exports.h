// What the test program's progress export has been told.
#pragma once

#include <mutex>
#include <vector>

#include "bindings/spm_progress.h"

namespace replaycore::testing {

struct ProgressReport {
  void* context;
  ProgressPair copy, band;
  DWORD bytes;
};

struct HostProgress {
  std::mutex lock;
  std::vector<ProgressReport> reports;
  int answer = 1;
};

HostProgress& Progress();

}  // namespace replaycore::testing
