/*
 * Checks the geometry of stretched bitmaps as plain numbers, without drawing a pixel. A request
 * with the destination and source rectangles, clip, band and bitmap size goes through MapDibRects,
 * which either reports why nothing is visible or fills a plan. The tests then expand the plan:
 * into a source index for each visible column, into run lengths for each source pixel, and into
 * the number of destination rows each source row covers. A plan is read only after kReady, and the
 * row stepper is asked once per source row, in order, because it carries its position from one
 * call to the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "dib/dib_reader.h"
#include "dib/stretch_map.h"

namespace bandrast {
namespace {

constexpr RECT kBand{0, 0, 100, 100};
constexpr RECT kWideClip{-1000, -1000, 1000, 1000};

// Builds a request one row high at the top of the band, so only the columns matter; tests that
// need more overwrite single fields afterwards.
DibStretchRequest Row(LONG dstX, LONG dstW, LONG srcX, LONG srcW, int sourceWidth) {
  DibStretchRequest r;
  r.dstX = dstX;
  r.dstY = 0;
  r.dstW = dstW;
  r.dstH = 1;
  r.srcX = srcX;
  r.srcY = 0;
  r.srcW = srcW;
  r.srcH = 1;
  r.clip = kWideClip;
  r.band = kBand;
  r.sourceWidth = sourceWidth;
  r.sourceHeight = 1;
  return r;
}

TEST(StretchMap, ColumnMapsRepeatSkipAndMirror) {
  struct Case {
    const char* what;
    DibStretchRequest request;
    std::vector<int> columns;
  };
  // Four pixels drawn eight wide take two columns each, so a clip from column 4 on must begin with
  // pixel 2. A map that restarted at the clip's edge would begin with pixel 0.
  DibStretchRequest clipped = Row(0, 8, 0, 4, 4);
  clipped.clip = RECT{4, 0, 8, 1};
  DibStretchRequest band_cut = Row(-2, 6, 0, 3, 3);
  const std::vector<Case> cases = {
      {"2 columns drawn 4 wide repeat each source pixel twice", Row(0, 4, 0, 2, 2), {0, 0, 1, 1}},
      {"3 columns drawn 2 wide take pixels 0 and 2", Row(0, 2, 0, 3, 3), {0, 2}},
      {"one to one is the identity", Row(5, 3, 0, 3, 3), {0, 1, 2}},
      {"a negative destination width mirrors", Row(4, -4, 0, 2, 2), {1, 1, 0, 0}},
      {"a negative source width mirrors", Row(0, 4, 2, -2, 2), {1, 1, 0, 0}},
      {"both negative draw upright", Row(4, -4, 2, -2, 2), {0, 0, 1, 1}},
      {"a source window inside the bitmap", Row(0, 2, 3, 2, 8), {3, 4}},
      {"a clip keeps the right half and its own source pixels", clipped, {2, 2, 3, 3}},
      {"the band cuts the left part", band_cut, {1, 1, 2, 2}},
  };
  for (const Case& c : cases) {
    DibStretchPlan plan;
    ASSERT_EQ(MapDibRects(c.request, plan), DibStretchOutcome::kReady) << c.what;
    EXPECT_EQ(ColumnSources(plan), c.columns) << c.what;
  }
}

// srcY counts picture rows from the bottom in both storage orders. For rows 1 and 2 of 4, the
// upper one is picture row 2: stored row 2 when bottom-up, stored row 3 - 2 = 1 when top-down. A
// covered value of 0 is a row that is read but not shown.
TEST(StretchMap, RowsFollowThePictureWhicheverWayTheyAreStored) {
  struct Case {
    const char* what;
    LONG srcY, srcH, dstH;
    bool topDown;
    std::vector<int> stored;   // stored row of each source row read
    std::vector<int> covered;  // destination rows each covers
  };
  const std::vector<Case> cases = {
      {"bottom-up, 2 rows one to one: the last stored row is on top", 0, 2, 2, false, {1, 0}, {1, 1}},
      {"top-down: the bottom two picture rows are stored last", 0, 2, 2, true, {2, 3}, {1, 1}},
      {"rows 1 and 2 of 4 counted from the bottom", 1, 2, 2, false, {2, 1}, {1, 1}},
      {"the same rows of a top-down bitmap", 1, 2, 2, true, {1, 2}, {1, 1}},
      {"one row stretched to three", 0, 1, 3, false, {0}, {3}},
      {"three rows squeezed into two", 0, 3, 2, false, {2, 1, 0}, {1, 0, 1}},
      {"a negative destination height turns the picture upside down", 0, 2, -2, false, {0, 1}, {1, 1}},
  };
  for (const Case& c : cases) {
    DibStretchRequest r;
    r.dstX = 0;
    // A height of -2 from row 10 and one of 2 from row 8 both cover rows 8 and 9.
    r.dstY = c.dstH < 0 ? 10 : 8;
    r.dstW = 1;
    r.dstH = c.dstH;
    r.srcX = 0;
    r.srcY = c.srcY;
    r.srcW = 1;
    r.srcH = c.srcH;
    r.clip = kWideClip;
    r.band = kBand;
    r.sourceWidth = 1;
    r.sourceHeight = 4;
    r.topDown = c.topDown;
    DibStretchPlan plan;
    ASSERT_EQ(MapDibRects(r, plan), DibStretchOutcome::kReady) << c.what;
    std::vector<int> stored, covered;
    DibRowStepper stepper(plan);
    for (int i = 0; i < plan.srcHeight; ++i) {
      stored.push_back(plan.StoredRow(i));
      covered.push_back(stepper.Next());
    }
    EXPECT_EQ(stored, c.stored) << c.what;
    EXPECT_EQ(covered, c.covered) << c.what;
    EXPECT_TRUE(stepper.finished()) << c.what;
  }
}

// Starts at scan 1 with two rows. Scans count from the bottom, so the higher one, scan 2, is shown
// on top.
TEST(StretchMap, SetDIBitsRowsStartAtTheGivenScanFromTheBottom) {
  DibStretchPlan plan;
  const DibStretchRequest r = DibStretchRequest::ForRows(3, 5, 1, 2, kWideClip, kBand, 2, 4, false);
  ASSERT_EQ(MapDibRects(r, plan), DibStretchOutcome::kReady);
  EXPECT_EQ(plan.visibleTop, 5);
  EXPECT_EQ(plan.visibleHeight, 2);
  EXPECT_EQ(plan.StoredRow(0), 2);  // shown on row y
  EXPECT_EQ(plan.StoredRow(1), 1);  // shown on row y + 1
}

// Empty ranges end the call before anything divides by them; extreme numbers
// never reach an integer conversion out of range (the sanitizers watch).
TEST(StretchMap, EmptyAndExtremeGeometryDrawsNothingWithoutDividing) {
  struct Case {
    const char* what;
    DibStretchRequest request;
    DibStretchOutcome outcome;
  };
  DibStretchRequest zero_clip = Row(0, 4, 0, 2, 2);
  zero_clip.clip = RECT{0, 0, 0, 0};
  DibStretchRequest outside_band = Row(200, 4, 0, 2, 2);
  DibStretchRequest zero_height = Row(0, 4, 0, 2, 2);
  zero_height.dstH = 0;
  DibStretchRequest zero_source_height = Row(0, 4, 0, 2, 2);
  zero_source_height.srcH = 0;
  DibStretchRequest widened_height = Row(0, 4, 0, 2, 2);
  widened_height.srcY = 1;
  widened_height.srcH = 0;
  widened_height.sourceHeight = 2;
  DibStretchRequest far_away = Row(INT_MAX, INT_MAX, INT_MIN, INT_MIN, 2);
  // The rectangle ends at INT_MIN + 10 + INT_MAX = 9, and at 49 downwards, so a small corner of it
  // still reaches the band and the outcome is kReady.
  DibStretchRequest huge_up = Row(INT_MIN + 10, -1, 0, 1, 1);
  huge_up.dstW = INT_MAX;
  huge_up.dstH = INT_MAX;
  huge_up.dstY = INT_MIN + 50;
  DibStretchRequest huge_down = Row(0, 1, 0, INT_MAX, kMaxDibSide);
  huge_down.srcY = kMaxDibSide;
  huge_down.srcH = INT_MIN;
  huge_down.sourceHeight = kMaxDibSide;
  DibStretchRequest no_bitmap = Row(0, 4, 0, 2, 0);
  const std::vector<Case> cases = {
      {"a clip of four zeros", zero_clip, DibStretchOutcome::kOutsideClip},
      {"a destination beside the band", outside_band, DibStretchOutcome::kOutsideClip},
      {"a destination of height 0", zero_height, DibStretchOutcome::kOutsideClip},
      {"a source of width 0 at column 0", Row(0, 4, 0, 0, 2), DibStretchOutcome::kEmptySource},
      {"a source of height 0 at row 0", zero_source_height, DibStretchOutcome::kEmptySource},
      {"a source beside the bitmap", Row(0, 4, 5, 2, 2), DibStretchOutcome::kEmptySource},
      {"a zero height at row 1 is widened to row 0", widened_height, DibStretchOutcome::kReady},
      {"a bitmap without pixels", no_bitmap, DibStretchOutcome::kEmptySource},
      {"coordinates at the ends of the integer range", far_away, DibStretchOutcome::kOutsideClip},
      {"one pixel stretched over the whole integer range", huge_up, DibStretchOutcome::kReady},
      {"the whole integer range squeezed into one pixel", huge_down, DibStretchOutcome::kReady},
  };
  for (const Case& c : cases) {
    DibStretchPlan plan;
    ASSERT_EQ(MapDibRects(c.request, plan), c.outcome) << c.what;
    if (c.outcome != DibStretchOutcome::kReady) continue;
    const std::vector<int> columns = ColumnSources(plan);
    for (int column : columns) {
      // -1 stands for a column without a source pixel; any other value has to be a valid index
      // into the bitmap row.
      EXPECT_TRUE(column == -1 || (column >= 0 && column < c.request.sourceWidth)) << c.what;
    }
    DibRowStepper stepper(plan);
    int rows = 0;
    for (int i = 0; i < plan.srcHeight; ++i) rows += stepper.Next();
    // This is an upper bound and not an equality, since a source window reaching past the bitmap
    // can leave visible rows uncovered.
    EXPECT_LE(rows, plan.visibleHeight) << c.what;
  }
}

}  // namespace
}  // namespace bandrast

namespace bandrast {
namespace {

// The column runs equal the plain 16.16 walk, also where the one-to-one
// shortcut applies (seeded, mostly one-to-one geometry with clips and offsets).
TEST(StretchMap, ColumnRunsEqualThePlainWalk) {
  std::uint32_t seed = 99;
  auto next = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
  };
  int shortcuts = 0;
  for (int round = 0; round < 2000; ++round) {
    DibStretchRequest r = Row(next(20) - 10, 0, next(5), 0, 30);
    // srcX is at most 4 and srcW at most 25, so the window stays inside the 30 pixels. Three
    // rounds in four copy the width to the destination to favour the shortcut.
    r.srcW = 1 + next(25);
    r.dstW = next(4) ? r.srcW : 1 + next(60);
    r.clip = RECT{next(30) - 15, 0, 5 + next(40), 1};
    r.band = RECT{next(10) - 5, 0, 40, 1};
    DibStretchPlan plan;
    if (MapDibRects(r, plan) != DibStretchOutcome::kReady) continue;
    shortcuts += HasUnitColumnRuns(plan);
    std::vector<std::int32_t> runs;
    BuildColumnRuns(plan, runs);
    // Starting at 0x8000 rounds to the nearest column. Each source pixel adds its width in 16.16
    // and gets the columns between the old and the new end. Three pixels on two columns, with
    // xStart 0 and a step of about 43690, end at 1, 1 and 2, so the runs are 1, 0, 1 and the
    // middle pixel is dropped.
    std::int64_t acc = plan.xStart + 0x8000, done = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      acc += plan.xStep;
      const std::int64_t end = std::clamp<std::int64_t>(acc / 65536, 0, plan.visibleWidth);
      ASSERT_EQ(runs[i], end - done) << "round " << round << " pixel " << i;
      done = end;
    }
  }
  // Guards the test itself: if the shortcut were hardly ever taken, the comparison above would say
  // nothing about it.
  EXPECT_GT(shortcuts, 100);
}

}  // namespace
}  // namespace bandrast
