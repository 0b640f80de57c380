#include "progress/slot_events.h"

#include "platform/handle_table.h"
#include "platform/sync.h"

namespace jobkeep {

namespace {

bool IsSet(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

}  // namespace

CSlotEvents::CSlotEvents() {
  InitializeCriticalSection(&lock_);
  for (int side = 0; side < 2; ++side) {
    busy_[side] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    free_[side] = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  }
}

CSlotEvents::~CSlotEvents() {
  for (int side = 0; side < 2; ++side) {
    if (busy_[side]) CloseHandle(busy_[side]);
    if (free_[side]) CloseHandle(free_[side]);
  }
  DeleteCriticalSection(&lock_);
}

bool CSlotEvents::valid() const { return busy_[0] && busy_[1] && free_[0] && free_[1]; }

void CSlotEvents::ResetAll() {
  for (int side = 0; side < 2; ++side) {
    ResetEvent(busy_[side]);
    SetEvent(free_[side]);
  }
}

void CSlotEvents::SetBusy(int side) {
  SetEvent(busy_[side]);
  ResetEvent(free_[side]);
}

void CSlotEvents::ClearBusy(int side) { ResetEvent(busy_[side]); }

bool CSlotEvents::TryEnter(int side) {
  EnterCriticalSection(&lock_);
  bool enter = IsSet(free_[side]);
  // The pass is over only when both sides have begun it (free cleared) and
  // left it (busy cleared): a side that has entered but not yet marked itself
  // busy must not let the other side run ahead into the next pass.
  if (!enter && !IsSet(free_[0]) && !IsSet(free_[1]) && !IsSet(busy_[0]) && !IsSet(busy_[1])) {
    SetEvent(free_[0]);
    SetEvent(free_[1]);
    enter = true;
  }
  LeaveCriticalSection(&lock_);
  return enter;
}

}  // namespace jobkeep
