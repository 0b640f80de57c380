/*
 * Keeps a state and an event in step, so that one thread can hold or release another. Set changes
 * both under the lock, while Wait blocks on the event alone and then reads the atomic state. A
 * cancel outlasts later pauses and resumes until kReset.
 */
#include "job/job_control.h"

#include "platform/handle_table.h"
#include "platform/sync.h"
#include "status/replay_exception.h"

namespace replaycore {

using namespace ReplayException;

JobControl::JobControl() {
  // Manual-reset and initially signalled: Wait passes straight through until a pause.
  event_ = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  if (!event_) throw InvalidHandle();
  InitializeCriticalSection(&lock_);
}

JobControl::~JobControl() {
  DeleteCriticalSection(&lock_);
  CloseHandle(event_);
}

void JobControl::Set(int command) {
  EnterCriticalSection(&lock_);
  struct Leave {
    CRITICAL_SECTION* lock;
    ~Leave() { LeaveCriticalSection(lock); }
  } leave{&lock_};
  switch (command) {
    case kReset:
      state_ = kRunning;
      SetEvent(event_);
      break;
    case kCancel:
      state_ = kCancelled;
      // Wakes a paused waiter so it can see the cancel.
      SetEvent(event_);
      break;
    case kPause:
      if (state_ != kCancelled) {
        ResetEvent(event_);
        state_ = kPaused;
      }
      break;
    case kResume:
      if (state_ != kCancelled) {
        state_ = kRunning;
        SetEvent(event_);
      }
      break;
    default:
      throw OutOfRange();
  }
}

int JobControl::Wait() {
  if (WaitForSingleObject(event_, INFINITE) != WAIT_OBJECT_0) throw OutOfRange();
  return state_.load();
}

}  // namespace replaycore
