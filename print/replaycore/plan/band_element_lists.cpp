/*
 * Turns rectangles into a sweep over the bands: AddElement files an index under its first and last
 * band, and NextBand updates the active list from these as it steps. The plan must be set up
 * before either class is constructed, since both size their vectors from its count at that moment.
 * Elements have to be added before the sweep, because a band already entered does not pick up
 * later ones.
 */
#include "plan/band_element_lists.h"

#include <algorithm>

namespace replaycore {

bool IsEmptyRect(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

BandElementLists::BandElementLists(const BandPlan* plan)
    : plan_(plan), starting_(static_cast<std::size_t>(plan->count())), ending_(starting_.size()) {}

void BandElementLists::AddElement(DWORD index, const RECT& rect) {
  BandRange range = plan_->RectToBands(rect);
  const int last_band = plan_->count() - 1;
  if (range.first < 0 && range.last < 0) return;
  // Elements reaching outside the sheet keep the part of their range on it.
  if (range.first > last_band || range.last < 0 || range.first > range.last) return;
  range.first = std::max(range.first, 0);
  range.last = std::min(range.last, last_band);
  starting_[static_cast<std::size_t>(range.first)].push_back(index);
  ending_[static_cast<std::size_t>(range.last)].push_back(index);
}

// The filed indexes stay, so the same page can be swept again.
void BandElementLists::ResetBands() {
  current_ = -1;
  active_.clear();
}

// An element leaves after its last band, not in it: one filed under bands 1 and 3 is active in 1,
// 2 and 3 and erased on the step to 4. At the last band the call changes nothing.
void BandElementLists::NextBand() {
  if (current_ >= plan_->count() - 1) return;
  const int old = current_;
  current_ = old + 1;
  if (old >= 0) {
    for (DWORD index : ending_[static_cast<std::size_t>(old)]) {
      auto it = std::find(active_.begin(), active_.end(), index);
      if (it != active_.end()) active_.erase(it);
    }
  }
  // Inserting by index keeps drawing order even when an element with a low index starts in a late
  // band.
  for (DWORD index : starting_[static_cast<std::size_t>(current_)])
    active_.insert(std::upper_bound(active_.begin(), active_.end(), index), index);
}

BandClipRects::BandClipRects(const BandPlan* plan) {
  for (int i = 0; i < plan->count(); ++i) {
    dirty_.push_back(RECT{});
    bands_.push_back(plan->BandRect(i));
  }
}

void BandClipRects::Accumulate(const RECT& rect) {
  for (std::size_t i = 0; i < bands_.size(); ++i) {
    const RECT& band = bands_[i];
    RECT c{std::max(rect.left, band.left), std::max(rect.top, band.top), std::min(rect.right, band.right),
           std::min(rect.bottom, band.bottom)};
    if (IsEmptyRect(c)) continue;
    RECT& dirty = dirty_[i];
    if (IsEmptyRect(dirty)) {
      dirty = c;
    } else {
      dirty = RECT{std::min(dirty.left, c.left), std::min(dirty.top, c.top), std::max(dirty.right, c.right),
                   std::max(dirty.bottom, c.bottom)};
    }
  }
}

RECT BandClipRects::GetBandRect(int index) const {
  if (index < 0 || index >= count()) return RECT{};
  return dirty_[static_cast<std::size_t>(index)];
}

}  // namespace replaycore
