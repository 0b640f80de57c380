// Geometry of stretching a bitmap onto the band: which destination pixels are
// visible, which source pixels they need, and the 16.16 fixed-point steps that
// place every source row on zero or more destination rows and every source
// pixel on zero or more destination columns. Pure arithmetic, no pixels: the
// same plan serves every device kind and every source format.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/records.h"

namespace bandrast {

// One stretch call in the band's coordinates (the drawing offset already added).
struct DibStretchRequest {
  LONG dstX = 0, dstY = 0, dstW = 0, dstH = 0;  // either size may be negative (mirroring)
  LONG srcX = 0, srcY = 0, srcW = 0, srcH = 0;  // bitmap pixels, rows counted from the bottom
  RECT clip{};                                  // four zeros is an empty clip
  RECT band{};                                  // the pixels the band holds
  int sourceWidth = 0;                          // bitmap width and (positive) height, at most kMaxDibSide
  int sourceHeight = 0;
  bool topDown = false;                         // rows stored top row first

  // The request that copies numScans whole rows from startScan (counted from
  // the bottom) one to one, the first of them at the bottom of the destination.
  static DibStretchRequest ForRows(LONG x, LONG y, LONG startScan, LONG numScans, const RECT& clip,
                                   const RECT& band, int sourceWidth, int sourceHeight, bool topDown);
};

enum class DibStretchOutcome {
  kReady,        // the plan holds a non-empty transfer
  kOutsideClip,  // the destination misses the clip or the band: the call answers 0
  kEmptySource,  // the visible part needs no source pixel: nothing is drawn
};

struct DibStretchPlan {
  // Source rectangle in stored rows (row 0 first in memory), sizes positive.
  int srcX0 = 0, srcY0 = 0, srcWidth = 0, srcHeight = 0;
  // The visible rectangle: in band coordinates and relative to the band's top-left.
  RECT visible{};
  int visibleLeft = 0, visibleTop = 0, visibleWidth = 0, visibleHeight = 0;
  // Where the source range lands, 16.16 relative to the band's top-left; a
  // negative size means the source is laid out mirrored along that axis.
  std::int64_t extentX0 = 0, extentY0 = 0, extentWidth = 0, extentHeight = 0;
  bool mirrorX = false, mirrorY = false;
  // Destination pixels (rows) per source pixel (row), and the 16.16 position of
  // the left (top) edge of the first source pixel (row) read, relative to the
  // visible rectangle. Both follow the walk over the whole destination, so a
  // pixel lands on the same page rows and columns whatever band draws it.
  std::int64_t xStep = 0, yStep = 0, xStart = 0, yStart = 0;

  // Stored row of the i-th source row read (the top of the picture first).
  int StoredRow(int i) const { return mirrorY ? srcY0 + i : srcY0 + srcHeight - 1 - i; }
  // Source column of the i-th source pixel read in a row.
  int SourceColumn(int i) const { return mirrorX ? srcX0 + srcWidth - 1 - i : srcX0 + i; }
};

// Solves the geometry of one call: orders the destination, clips it to the clip
// rectangle and the band, and maps the visible part back to the source. Empty
// ranges end the work before any division, so no size of zero is divided by
// and no infinite value reaches an integer.
DibStretchOutcome MapDibRects(const DibStretchRequest& request, DibStretchPlan& plan);

// The number of destination columns each source pixel of a row covers, in
// reading order; the runs cover the visible columns left to right without gaps.
void BuildColumnRuns(const DibStretchPlan& plan, std::vector<std::int32_t>& runs);
// True when the runs are 1 for the first min(srcWidth, visibleWidth) source
// pixels and 0 after them: a one-to-one row starting on the visible left column.
bool HasUnitColumnRuns(const DibStretchPlan& plan);
// For each visible column, the source column shown there, or -1 for none.
std::vector<int> ColumnSources(const DibStretchPlan& plan);

// Steps through the source rows of a plan in reading order.
class DibRowStepper {
 public:
  explicit DibRowStepper(const DibStretchPlan& plan)
      : acc_(plan.yStart), step_(plan.yStep), visible_(plan.visibleHeight) {}
  // Destination rows the next source row covers, from the first row not yet covered.
  int Next() {
    acc_ += step_;
    std::int64_t end = (acc_ + 0x8000) / 65536;
    end = end < 0 ? 0 : (end > visible_ ? visible_ : end);
    if (done_ >= visible_) return 0;
    const int covered = static_cast<int>(end) - done_;
    done_ = static_cast<int>(end);
    return covered;
  }
  int rows_done() const { return done_; }
  bool finished() const { return done_ >= visible_; }

 private:
  std::int64_t acc_;
  std::int64_t step_;
  int visible_;
  int done_ = 0;
};

}  // namespace bandrast
