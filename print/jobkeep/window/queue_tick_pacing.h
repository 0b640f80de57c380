// When the queue window's timer fires next. The dispatcher may ask for an
// immediate tick (a journal still waiting for its first sheet, say); after
// three immediate ticks in a row they are spaced 250 ms apart until a tick
// stops asking, so a journal whose writer died costs at most four rescans a
// second instead of a busy loop.
#pragma once

#include "platform/win_types.h"

namespace jobkeep {

inline constexpr UINT kQueueTickPeriod = 2000;
inline constexpr UINT kQueueTickBackOff = 250;
inline constexpr int kImmediateTicksBeforeBackOff = 3;

class QueueTickPacing {
 public:
  // The delay before the next tick after one that did (or did not) ask for an immediate tick.
  UINT Next(bool immediate) {
    if (!immediate) {
      immediate_in_a_row_ = 0;
      return kQueueTickPeriod;
    }
    ++immediate_in_a_row_;
    return immediate_in_a_row_ > kImmediateTicksBeforeBackOff ? kQueueTickBackOff : 0;
  }

 private:
  int immediate_in_a_row_ = 0;
};

}  // namespace jobkeep
