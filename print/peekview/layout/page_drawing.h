// Drawing arithmetic of the page view: the vertical strips a 24-bit bitmap is
// stretched in, the label strips beside the page and their texts.
#pragma once

#include <vector>

#include "platform/records.h"

namespace peekview {

struct Strip {
  int dest_x = 0;
  int dest_width = 0;
  int source_x = 0;
  int source_width = 0;
};

// n = (dest_width + 999) / 1000 strips over the destination and the source.
std::vector<Strip> StretchStrips(int dest_left, int dest_width, int source_width);

// String ids of the label texts.
constexpr unsigned kLabelTop = 32839;
constexpr unsigned kLabelBottom = 32840;
constexpr unsigned kLabelContinued = 32841;

struct PageLabels {
  bool at_sides = false;  // left and right of the page, text turned by 90°
  RECT strip_a{};
  RECT strip_b{};
  unsigned text_a = kLabelTop;
  unsigned text_b = kLabelBottom;
};

// The label strips and texts for a page rectangle, the page's flags (record
// offset 172), the job's mirror flag and continuation mode, the page number
// and the pages received.
PageLabels ComputePageLabels(const RECT& page, unsigned flags, bool mirror, int continuation, int page_number,
                             int pages_received);

}  // namespace peekview
