// The window of consecutive upstream lines that the windowed stages
// (sharpening, soft glow, noise reduction) slide down a region, and the ring
// of output lines a stage keeps for its consumer.
#pragma once

#include <cstdint>

#include "global_blocks.h"
#include "pipeline_stage.h"

namespace replaycore::photo {

constexpr std::int32_t kMaxWindowRows = 9;
constexpr std::int32_t kLinePadding = 32;  // pixels of room after every line

struct LineWindow {
  std::int32_t margin;  // 2 or 4; the window has 2 x margin + 1 rows
  bool ints;            // int lines from upstream, else byte lines
  bool count_padding;   // the line's pixel count includes the padding
  std::int32_t width, height;
  std::int32_t x0, y0, x1, y1;
  std::int32_t left, top, right, bottom;  // the widened region
  std::int32_t count;                     // pixels of the widened line
  std::int32_t line;                      // the output row being produced
  void* rows[kMaxWindowRows];             // row `margin` is the output row
};

// Widens the region by the margin, clamps it and begins the upstream on it.
void BeginWindow(LineWindow& window, PexStage& stage, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                 std::int32_t y1);
// Fills the window for the region's first row.
void FillWindow(LineWindow& window, PexStage& stage);
// Moves the window down one row; false (nothing changed) past the region.
bool SlideWindow(LineWindow& window, PexStage& stage);

// A ring of output lines, each with a byte and (when asked) an int buffer
// of the given width plus room for padding.
struct OutputRing {
  LockedBlock block;  // the line records
  std::int32_t lines;
  std::int32_t current;
};
struct RingLine {
  LockedBlock bytes;
  LockedBlock ints;
};
bool ObtainRing(OutputRing& ring, std::int32_t lines, std::int32_t width, bool with_ints);
void ReleaseRing(OutputRing& ring);
// The next line of the ring, which becomes the current one.
RingLine& AdvanceRing(OutputRing& ring);
RingLine& CurrentLine(OutputRing& ring);

}  // namespace replaycore::photo
