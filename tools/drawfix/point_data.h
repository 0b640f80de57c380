// Point data of scan-line figures in the six output styles, with the count
// the record carries beside it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "drawfix/run_coding.h"

namespace drawfix {

struct Points {
  std::uint16_t count = 0;
  Bytes data;
};
using Span = std::pair<std::int16_t, std::int16_t>;  // left, right (exclusive)

// Styles 4 and 104: one row; element 0 holds y, each further element a span.
Points Scanlines(std::int16_t y, const std::vector<Span>& spans);
// Styles 5 and 105: records of rows top to bottom sharing their spans.
struct PolyRecord {
  std::int16_t top, bottom;
  std::vector<Span> spans;
};
Points PolyScanlines(const std::vector<PolyRecord>& records);
// Style 205: consecutive rows from `first_row`, each with its own span list.
Points RowLists(std::int16_t first_row, const std::vector<std::vector<Span>>& rows);
// Style 305: consecutive rows, one span each.
Points RowSpans(std::int16_t first_row, const std::vector<Span>& rows);
// Styles 405 and 505: the first row's ends, then per further row the changes
// of left and right (signed bytes; signed nibbles -8..7 for 505).
Points RowDeltas8(std::int16_t first_row, Span first, const std::vector<std::pair<int, int>>& deltas);
Points RowDeltas4(std::int16_t first_row, Span first, const std::vector<std::pair<int, int>>& deltas);

// The figure of the rectangle [left, right) × [top, bottom) in `style`
// (4, 5, 104, 105, 205, 305, 405 or 505).
Points RectangleFigure(int style, std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom);

}  // namespace drawfix
