// The test program stands in for the job-queue program: it exports the
// progress callback as ordinal 100, recording each report and answering 0
// when a test asks it to.
#include "tests/host_exports.h"

#include "platform/exports.h"

namespace replaycore::testing {

HostProgress& Progress() {
  static HostProgress progress;
  return progress;
}

}  // namespace replaycore::testing

namespace {

int SpoolerSetReplayProgress(void* context, const replaycore::ProgressPair* copy, const replaycore::ProgressPair* band,
                             DWORD bytes) {
  auto& progress = replaycore::testing::Progress();
  replaycore::testing::ProgressReport report{context, copy ? *copy : replaycore::ProgressPair{},
                                             band ? *band : replaycore::ProgressPair{}, bytes};
  int answer;
  std::function<void(const replaycore::testing::ProgressReport&)> hook;
  {
    std::lock_guard lock(progress.lock);
    progress.reports.push_back(report);
    answer = progress.answer;
    hook = progress.after_report;
  }
  if (hook) hook(report);
  return answer;
}

}  // namespace

PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(100, SpoolerSetReplayProgress));
