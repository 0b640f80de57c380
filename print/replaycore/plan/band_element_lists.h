// For one page of a sheet: which draw elements start and end in each band,
// and which are active in the band being rendered, in drawing order.
#pragma once

#include <vector>

#include "plan/band_plan.h"

namespace replaycore {

class BandElementLists {
 public:
  explicit BandElementLists(const BandPlan* plan);

  // Stores the element in the bands its rectangle reaches, cut to the plan's
  // bands; an element outside them, or with an empty rectangle, is not stored.
  void AddElement(DWORD index, const RECT& rect);
  void ResetBands();
  void NextBand();

  int current() const { return current_; }
  const std::vector<DWORD>& starting() const { return current_ >= 0 ? starting_[current_] : empty_; }
  const std::vector<DWORD>& ending() const { return current_ >= 0 ? ending_[current_] : empty_; }
  // Indexes of the elements covering the current band, ascending.
  const std::vector<DWORD>& active() const { return active_; }
  const BandPlan* plan() const { return plan_; }

 private:
  const BandPlan* plan_;
  std::vector<std::vector<DWORD>> starting_, ending_;
  int current_ = -1;
  std::vector<DWORD> active_;
  std::vector<DWORD> empty_;
};

// Per band the rectangle anything was drawn into; all zero when untouched.
class BandClipRects {
 public:
  explicit BandClipRects(const BandPlan* plan);
  void Accumulate(const RECT& rect);
  RECT GetBandRect(int index) const;
  int count() const { return static_cast<int>(dirty_.size()); }

 private:
  std::vector<RECT> dirty_, bands_;
};

bool IsEmptyRect(const RECT& r);

}  // namespace replaycore
