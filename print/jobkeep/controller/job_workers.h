// The job controller's three workers (replay, output, progress) and their
// six events: an auto-reset start event per worker, so one start runs one
// job, and a manual-reset done event per worker, set while it is idle, so the
// queue can test for a finished job as often as it likes.
#pragma once

#include <array>
#include <functional>

#include "platform/win_types.h"

namespace jobkeep {

enum class Worker { kReplay = 0, kOutput = 1, kProgress = 2 };

class JobWorkers {
 public:
  // Each body runs on its own thread and loops on WaitStart until it gives 0.
  using Body = std::function<void()>;
  JobWorkers(Body replay, Body output, Body progress);
  // The threads must have ended (Quit) before.
  ~JobWorkers();
  JobWorkers(const JobWorkers&) = delete;
  JobWorkers& operator=(const JobWorkers&) = delete;

  // Waits for the worker's start without time-out: 0 when quitting, else 1.
  int WaitStart(Worker worker);
  void SignalDone(Worker worker);
  // All three done events set (no waiting).
  bool AllDone() const;
  // Replay and output done (no waiting).
  bool PrintingDone() const;
  // Waits without time-out until replay and output are done.
  void WaitPrintingDone() const;
  // Waits without time-out until all three are done.
  void WaitAllDone() const;

  // Starts one job: the done events are reset and every worker started;
  // without a printer port the output thread has nothing to do, so its done
  // event is set instead of its start.
  void BeginJob(bool printer_port);
  // Ends the workers: each is started once more, finds the controller
  // quitting and returns; waits for all three threads.
  void Quit();
  HANDLE thread(Worker worker) const { return threads_[Index(worker)]; }

 private:
  static std::size_t Index(Worker worker) { return static_cast<std::size_t>(worker); }
  static DWORD WINAPI ThreadStart(LPVOID body);

  std::array<Body, 3> bodies_;
  std::array<HANDLE, 3> start_{};
  std::array<HANDLE, 3> done_{};
  std::array<HANDLE, 3> threads_{};
  volatile LONG quitting_ = 0;
};

}  // namespace jobkeep
