// CProgressClock: turns the job's unit counts into a per-mille value and an
// estimate of the remaining time, with pauses left out of the elapsed time.
#pragma once

#include <cstdint>

#include "progress/page_progress_table.h"
#include "platform/win_types.h"

namespace jobkeep {

enum ProgressChange : DWORD {
  kChangeTotal = 0x01,
  kChangeDone = 0x02,
  kChangeUnitTotal = 0x04,
  kChangeUnitDone = 0x08,
  kChangeEnded = 0x10,
};

// Compute's flags: the two pairs always, the remaining time when an estimate is shown.
enum ProgressFlags : DWORD {
  kProgressUnits = 0x01,
  kProgressPerMille = 0x02,
  kProgressRemaining = 0x04,
};

struct ProgressReading {
  ProgressPair units;
  ProgressPair per_mille;
  int remaining;  // seconds, -1 without an estimate
};

class CProgressClock {
 public:
  void Init();
  void Restart();
  void SetTotal(DWORD total) { Store(total_, total, kChangeTotal); }
  void SetDone(DWORD done) { Store(done_, done, kChangeDone); }
  void SetUnitTotal(DWORD total) { Store(unit_total_, total, kChangeUnitTotal); }
  void SetUnitDone(DWORD done) { Store(unit_done_, done, kChangeUnitDone); }
  void SetEnded(int ended) {
    ended_ = ended;
    changes_ |= kChangeEnded;
  }
  void PauseBegin();
  void PauseEnd();
  DWORD Compute(ProgressReading& reading);

  DWORD total() const { return total_; }
  DWORD done() const { return done_; }

 private:
  void Store(DWORD& field, DWORD value, DWORD bit) {
    field = value;
    changes_ |= bit;
  }

  DWORD total_ = 0;
  DWORD done_ = 0;
  std::int64_t start_ = 0;
  std::int64_t pause_start_ = 0;
  std::int64_t paused_time_ = 0;
  DWORD unit_total_ = 0;
  DWORD unit_done_ = 0;
  int ended_ = 0;
  int paused_ = 0;
  int last_remaining_ = -1;
  DWORD last_per_mille_ = 0;
  DWORD last_denominator_ = 1000;
  DWORD changes_ = 0;
};

// Wall-clock seconds on the process clock (a virtual clock in tests).
std::int64_t ProgressNow();

}  // namespace jobkeep
