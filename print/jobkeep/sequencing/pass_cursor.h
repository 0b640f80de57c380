// The job's pass cursors and the part of the controller's job state that pass
// sequencing reads and writes: settings, state flags, the selection and the lock.
#pragma once

#include <atomic>
#include <vector>

#include "platform/critical_section.h"
#include "platform/threads.h"
#include "platform/win_types.h"

namespace jobkeep {

// State flags of the running job.
enum JobStateFlags : DWORD {
  kStateOutputRanOut = 0x04,   // the side that delivers the output has run out
  kStatePrinterError = 0x08,   // holds both cursors until the error is cleared
  kStateRepeatPending = 0x10,  // a reprint or resume mark is being served
  kStateAborting = 0x20,
  kStatePreviewHold = 0x40,
};

// Results of the step operations.
enum StepResult : WORD {
  kStepGo = 0,
  kStepWait = 1,
  kStepNoMore = 0x8000,
  kStepNoMemory = 0x8002,
};

enum class OutputKind {
  kPrinterPageFiles,  // printer port; each position rendered once into a page-data file the output repeats
  kPrinterPipe,       // printer port; page data through the in-process pipe
  kFilePort,          // the replay engine writes the output; no output cursor
};

struct PassCursor {
  DWORD sheet_steps = 0;
  int sheet = -1;
  int position = -1;
  DWORD documents = 0;
  DWORD job_cycles = 1;
  DWORD tile_cycles = 1;
  DWORD sheet_tile_cycles = 1;
  DWORD cycle_index = 0;
  DWORD repeats = 1;
  DWORD position_repeats = 1;
  DWORD repeat_index = 0;
  DWORD engine_copies = 1;
  DWORD pass_copies = 1;
  DWORD copies_done = 0;
  DWORD reprint_mark = 0;
  DWORD resume_mark = 0;
  DWORD finished = 0;
};

struct SelectionEntry {
  int sheet;
  int position;
  int print;
};

struct PassSettings {
  OutputKind kind = OutputKind::kPrinterPageFiles;
  DWORD copies = 1;
  bool collate = false;
  bool reverse = false;
  bool copy_document = false;
  int positions = 1;                // positions per sheet (poster tiles), at least 1
  std::vector<bool> tile_selected;  // per position; missing entries count as selected
};

// The controller's lock, held for the life of a guard.
class ControllerLock {
 public:
  ControllerLock() { InitializeCriticalSection(&section_); }
  ~ControllerLock() { DeleteCriticalSection(&section_); }
  ControllerLock(const ControllerLock&) = delete;
  ControllerLock& operator=(const ControllerLock&) = delete;
  void Enter() {
    EnterCriticalSection(&section_);
    if (depth_++ == 0) owner_.store(GetCurrentThreadId(), std::memory_order_relaxed);
  }
  void Leave() {
    if (--depth_ == 0) owner_.store(0, std::memory_order_relaxed);
    LeaveCriticalSection(&section_);
  }
  // Whether the calling thread holds the lock.
  bool HeldByCurrentThread() const { return owner_.load(std::memory_order_relaxed) == GetCurrentThreadId(); }

 private:
  CRITICAL_SECTION section_;
  std::atomic<DWORD> owner_{0};
  int depth_ = 0;  // changed only by the owner
};

class LockGuard {
 public:
  explicit LockGuard(ControllerLock& lock) : lock_(lock) { lock_.Enter(); }
  ~LockGuard() { lock_.Leave(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  ControllerLock& lock_;
};

}  // namespace jobkeep
