// The control of a job's rendering, shared by the rendering thread (which
// waits on it before every band) and any thread that pauses, resumes or
// cancels the job.
#pragma once

#include <atomic>

#include "platform/critical_section.h"
#include "platform/win_types.h"

namespace replaycore {

class JobControl {
 public:
  enum State : int { kRunning = 0, kCancelled = 1, kPaused = 2 };
  enum Command : int { kReset = 0, kCancel = 1, kPause = 3, kResume = 4 };

  // InvalidHandle when the event cannot be created.
  JobControl();
  virtual ~JobControl();
  JobControl(const JobControl&) = delete;
  JobControl& operator=(const JobControl&) = delete;

  // OutOfRange for 2 and unknown commands, the state unchanged.
  void Set(int command);
  // Blocks while paused; returns the state it found once released.
  int Wait();
  int state() const { return state_.load(); }

 private:
  std::atomic<int> state_{kRunning};
  HANDLE event_ = nullptr;
  CRITICAL_SECTION lock_;
};

}  // namespace replaycore
