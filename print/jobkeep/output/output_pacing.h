// Pacing shared by the output thread's loops: progress asked of the writer at
// most every 100 ms, and a short growing wait while the replay side has not
// written more, so that polling never spins.
#pragma once

#include "output/output_control.h"
#include "output/port_writer.h"
#include "platform/clock.h"

namespace jobkeep {

class OutputProgressPacer {
 public:
  void Report(OutputControl& job, CPortWriter& writer) {
    const DWORD now = GetTickCount();
    if (now - last_ < 100) return;
    last_ = now;
    DWORD bytes = 0;
    if (writer.QueryProgress(&bytes)) job.SetOutputProgress(bytes);
  }

 private:
  DWORD last_ = GetTickCount() - 100;
};

// 1, 2, 4, 8, then 10 ms between polls; back to 1 ms after progress.
class PollBackoff {
 public:
  void Wait() {
    Sleep(wait_ms_);
    wait_ms_ = wait_ms_ >= 5 ? 10 : wait_ms_ * 2;
  }
  void Reset() { wait_ms_ = 1; }

 private:
  DWORD wait_ms_ = 1;
};

}  // namespace jobkeep
