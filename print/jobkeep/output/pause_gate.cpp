/*
 * Holds a thread at a point of its own choosing with a manual-reset event: Pass polls the event
 * with a zero timeout first, so an open gate costs neither an observer call nor a blocking wait.
 */
#include "output/pause_gate.h"

#include "platform/sync.h"

namespace jobkeep {

PauseGate::PauseGate() : open_(CreateEventA(nullptr, TRUE, TRUE, nullptr)) {}

PauseGate::~PauseGate() {
  if (open_ != nullptr) CloseHandle(open_);
}

void PauseGate::Close() { ResetEvent(open_); }

void PauseGate::Open() { SetEvent(open_); }

bool PauseGate::IsClosed() const { return WaitForSingleObject(open_, 0) != WAIT_OBJECT_0; }

bool PauseGate::Pass() {
  if (!IsClosed()) return false;
  if (observer_) observer_();
  WaitForSingleObject(open_, INFINITE);
  return true;
}

}  // namespace jobkeep
