// CSlotEvents: the two-sided barrier that keeps the replay side (0) and the
// output side (1) on the same pass while page data travels through the pipe.
// A side marks itself busy when it starts a pass and clears the mark when it
// asks for the next; it may enter a new pass only when its free event is set,
// which happens again once neither side is busy.
#pragma once

#include "platform/critical_section.h"
#include "platform/win_types.h"

namespace jobkeep {

class CSlotEvents {
 public:
  static constexpr int kReplaySide = 0;
  static constexpr int kOutputSide = 1;

  CSlotEvents();
  ~CSlotEvents();
  CSlotEvents(const CSlotEvents&) = delete;
  CSlotEvents& operator=(const CSlotEvents&) = delete;

  bool valid() const;
  void ResetAll();
  void SetBusy(int side);
  void ClearBusy(int side);
  bool TryEnter(int side);

 private:
  CRITICAL_SECTION lock_;
  HANDLE busy_[2] = {};
  HANDLE free_[2] = {};
};

}  // namespace jobkeep
