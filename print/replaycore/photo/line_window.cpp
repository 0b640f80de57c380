/*
 * Slides a set of row pointers down an upstream stage's lines and manages the ring of buffers for
 * a stage's own output. BeginWindow comes first, FillWindow then fetches the rows around y0, and
 * each SlideWindow drops the top row and fetches one below. The window copies no lines, so the
 * upstream must keep them intact while the window points at them.
 */
#include "line_window.h"

#include <algorithm>
#include <cstring>

namespace replaycore::photo {
namespace {

void* Fetch(LineWindow& window, PexStage& stage, bool first) {
  std::uint8_t* bytes = nullptr;
  std::int32_t* ints = nullptr;
  auto next = first ? stage.up.first_line : stage.up.next_line;
  next(stage.upstream, window.ints ? nullptr : &bytes, window.ints ? &ints : nullptr);
  // A line that reaches the image's last column is followed by copies of
  // its last pixel, so that the last columns are filtered against them.
  if (window.right == window.width - 1) {
    std::int32_t last = window.right - window.left;
    if (window.ints) {
      // Written into the upstream's own buffer, which needs room for the margin after the line; 12
      // bytes are one pixel of three ints.
      for (std::int32_t k = 1; k <= window.margin; ++k) std::memcpy(ints + 3 * (last + k), ints + 3 * last, 12);
    } else {
      for (std::int32_t k = 1; k <= window.margin; ++k) std::memcpy(bytes + 3 * (last + k), bytes + 3 * last, 3);
    }
  }
  return window.ints ? static_cast<void*>(ints) : static_cast<void*>(bytes);
}

}  // namespace

void BeginWindow(LineWindow& window, PexStage& stage, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                 std::int32_t y1) {
  window.x0 = x0;
  window.y0 = y0;
  window.x1 = x1;
  window.y1 = y1;
  window.left = std::max(x0 - window.margin, 0);
  window.top = std::max(y0 - window.margin, 0);
  window.right = std::min(x1 + window.margin, window.width - 1);
  window.bottom = std::min(y1 + window.margin, window.height - 1);
  // With margin 4, width 53 and x from 10 to 50, left is 6, right 52 and the count 47, or 51 with
  // the padding counted.
  window.count = window.right - window.left + 1;
  if (window.count_padding && window.right == window.width - 1) window.count += window.margin;
  window.line = y0;
  stage.up.begin_region(stage.upstream, window.left, window.top, window.right, window.bottom);
}

void FillWindow(LineWindow& window, PexStage& stage) {
  const std::int32_t rows = 2 * window.margin + 1;
  window.line = window.y0;
  window.rows[0] = Fetch(window, stage, true);
  // Rows above the image repeat the first row.
  std::int32_t missing = window.margin - (window.y0 - window.top);
  // For y0 = 1 and margin 4, three rows are missing: rows 0 to 3 show image row 0, and row 4 is
  // y0.
  std::int32_t k = 1;
  for (; k <= missing; ++k) window.rows[k] = window.rows[0];
  for (; k < rows; ++k) window.rows[k] = Fetch(window, stage, false);
}

bool SlideWindow(LineWindow& window, PexStage& stage) {
  if (window.line >= window.y1) return false;
  ++window.line;
  const std::int32_t rows = 2 * window.margin + 1;
  for (std::int32_t k = 0; k + 1 < rows; ++k) window.rows[k] = window.rows[k + 1];
  // Below window.bottom this relies on the upstream handing out its last line again, as GlowStage
  // does when its own window stops.
  window.rows[rows - 1] = Fetch(window, stage, false);
  return true;
}

bool ObtainRing(OutputRing& ring, std::int32_t lines, std::int32_t width, bool with_ints) {
  ring.lines = lines;
  ring.current = 0;
  // Zero-filled, so that after a failure part way ReleaseRing finds null handles in the unfilled
  // records. Nothing is freed here; that is left to the caller.
  if (!ObtainLocked(sizeof(RingLine) * lines, true, ring.block)) return false;
  auto* records = static_cast<RingLine*>(ring.block.data);
  std::size_t pixels = static_cast<std::size_t>(width) + kLinePadding;
  for (std::int32_t i = 0; i < lines; ++i) {
    if (!ObtainLocked(3 * pixels, true, records[i].bytes)) return false;
    if (with_ints && !ObtainLocked(3 * pixels * sizeof(std::int32_t), true, records[i].ints)) return false;
  }
  return true;
}

void ReleaseRing(OutputRing& ring) {
  auto* records = static_cast<RingLine*>(ring.block.data);
  if (records) {
    for (std::int32_t i = 0; i < ring.lines; ++i) {
      ReleaseLocked(records[i].bytes);
      ReleaseLocked(records[i].ints);
    }
  }
  ReleaseLocked(ring.block);
}

RingLine& AdvanceRing(OutputRing& ring) {
  // A line is overwritten after as many advances as the ring has lines.
  ring.current = (ring.current + 1) % ring.lines;
  return CurrentLine(ring);
}

RingLine& CurrentLine(OutputRing& ring) { return static_cast<RingLine*>(ring.block.data)[ring.current]; }

}  // namespace replaycore::photo
