// Pacing shared by the output thread's loops: progress asked of the writer at
// most every 100 ms, and a short growing wait while the replay side has not
// written more, so that polling never spins.
#pragma once

#include "output/output_control.h"
#include "output/port_writer.h"
#include "output/sheet_delivery.h"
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
    ReportDelivered(job, writer);
  }
  // While the thread waits for data: what the spooler has printed meanwhile.
  void ReportDelivery(OutputControl& job, CPortWriter& writer) {
    const DWORD now = GetTickCount();
    if (now - last_delivery_ < 100) return;
    last_delivery_ = now;
    ReportDelivered(job, writer);
  }

 private:
  DWORD last_ = GetTickCount() - 100;
  DWORD last_delivery_ = GetTickCount() - 100;
};

// Waits for the replay side between looks for data: 1, 2, 4, 8 ms and
// doubling up to the job's longest wait (10 ms when only looking finds
// progress); back to 1 ms after progress. A wait ends early when the replay
// side signals progress.
class PollBackoff {
 public:
  explicit PollBackoff(OutputControl& job) : job_(job), limit_ms_(job.MaxReplayWait()) {}
  void Wait() {
    job_.WaitForReplay(wait_ms_);
    wait_ms_ = wait_ms_ * 2 >= limit_ms_ ? limit_ms_ : wait_ms_ * 2;
  }
  void Reset() { wait_ms_ = 1; }

 private:
  OutputControl& job_;
  DWORD limit_ms_;
  DWORD wait_ms_ = 1;
};

}  // namespace jobkeep
