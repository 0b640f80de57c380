/*
 * Works out where the pieces of a page view go, without drawing anything or keeping state. One
 * function cuts a horizontal stretch into matching destination and source strips; the other places
 * two label strips beside a page and chooses their text ids. They are independent of each other,
 * and the caller does the painting from the returned values.
 */
#include "layout/page_drawing.h"

#include <cstdint>
#include <utility>

namespace peekview {

std::vector<Strip> StretchStrips(int dest_left, int dest_width, int source_width) {
  std::vector<Strip> strips;
  if (dest_width <= 0 || source_width <= 0) return strips;
  const std::int64_t count = (std::int64_t{dest_width} + 999) / 1000;
  strips.reserve(static_cast<std::size_t>(count));
  for (std::int64_t k = 0; k < count; ++k) {
    // Edges come from the strip index, not from added widths, so strips meet without gaps and the
    // last one ends at the full width. A destination of 2500 gives 3 strips with edges 0, 833,
    // 1666 and 2500.
    const std::int64_t dx0 = k * dest_width / count, dx1 = (k + 1) * dest_width / count;
    const std::int64_t sx0 = k * source_width / count, sx1 = (k + 1) * source_width / count;
    strips.push_back(Strip{static_cast<int>(dest_left + dx0), static_cast<int>(dx1 - dx0), static_cast<int>(sx0),
                           static_cast<int>(sx1 - sx0)});
  }
  return strips;
}

PageLabels ComputePageLabels(const RECT& p, unsigned flags, bool mirror, int continuation, int page_number,
                             int pages_received) {
  PageLabels labels;
  labels.at_sides = flags == 1 || flags == 3 || flags == 4 || flags == 6;
  if (labels.at_sides) {
    labels.strip_a = RECT{p.left - 30, p.top, p.left - 2, p.bottom};
    labels.strip_b = RECT{p.right + 2, p.top, p.right + 30, p.bottom};
  } else {
    labels.strip_a = RECT{p.left, p.top - 30, p.right, p.top - 2};
    labels.strip_b = RECT{p.left, p.bottom + 2, p.right, p.bottom + 30};
  }
  if (continuation != 0) {
    if (page_number == 1 && pages_received > 1) {
      labels.text_b = kLabelContinued;
    } else if (page_number < pages_received) {
      labels.text_a = kLabelContinued;
      labels.text_b = kLabelContinued;
    } else if (page_number == pages_received) {
      labels.text_a = kLabelContinued;
    }
  }
  // Done last, so that the continuation texts change sides together with the default ones.
  const bool swap = flags == 2 || flags == 6 || ((flags == 1 || flags == 7) && mirror) ||
                    ((flags == 3 || flags == 5) && !mirror);
  if (swap) std::swap(labels.text_a, labels.text_b);
  return labels;
}

}  // namespace peekview
