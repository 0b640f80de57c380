// What the test program's progress export has been told.
#pragma once

#include <functional>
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
  // Runs after each report is recorded, outside the lock.
  std::function<void(const ProgressReport&)> after_report;
  void Clear() {
    std::lock_guard guard(lock);
    reports.clear();
    answer = 1;
    after_report = nullptr;
  }
};

HostProgress& Progress();

}  // namespace replaycore::testing
