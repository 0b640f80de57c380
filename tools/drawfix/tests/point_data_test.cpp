// Point data of the six output styles, byte for byte, with the counts the
// record carries.
#include <gtest/gtest.h>

#include "drawfix/point_data.h"

namespace drawfix {
namespace {

// The count's unit depends on the style. The scan lines give 3 because their 12 bytes are three
// four-byte entries, the two poly scan lines give 2, and the delta styles count their first span
// as a row, so one byte delta gives 2.
TEST(PointData, EachStyleLaysOutItsRowsAsTheRasteriserReadsThem) {
  struct Case {
    const char* what;
    Points points;
    std::uint16_t count;
    Bytes data;
  } cases[] = {
      {"scan lines: y in element 0, then left/right pairs", Scanlines(7, {{1, 3}, {5, 9}}), 3,
       {0, 0, 7, 0, 1, 0, 3, 0, 5, 0, 9, 0}},
      {"poly scan lines: n, top, bottom, x values, n", PolyScanlines({{2, 4, {{1, 3}}}, {4, 4, {}}}), 2,
       {2, 0, 2, 0, 4, 0, 1, 0, 3, 0, 2, 0, 0, 0, 4, 0, 4, 0, 0, 0}},
      {"row lists: first row, then n and x values per row", RowLists(-1, {{{0, 2}}, {}}), 2,
       {0xFF, 0xFF, 2, 0, 0, 0, 2, 0, 0, 0}},
      {"row spans: first row, one span per row", RowSpans(3, {{1, 2}, {3, 4}}), 2, {3, 0, 1, 0, 2, 0, 3, 0, 4, 0}},
      {"byte deltas", RowDeltas8(0, {10, 20}, {{-1, 2}}), 2, {0, 0, 10, 0, 20, 0, 0xFF, 2}},
      {"nibble deltas: left low, right high", RowDeltas4(0, {10, 20}, {{1, -1}, {-8, 0}}), 3,
       {0, 0, 10, 0, 20, 0, 0xF1, 0x08}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.points.count, c.count);
    EXPECT_EQ(c.points.data, c.data);
  }
}

// The rectangle spans rows 10 to 12, as bottom 13 is exclusive, hence the 3 rows of styles 205 to
// 505. Style 405 takes 6 bytes for first row and span, then 2 bytes for each of the other two
// rows: 10 in all.
TEST(PointData, RectangleFiguresCoverTheirRowsInEveryStyle) {
  struct {
    int style;
    std::uint16_t count;
    std::size_t bytes;
  } cases[] = {{4, 2, 8}, {104, 2, 8}, {5, 1, 12}, {105, 1, 12}, {205, 3, 2 + 3 * 6}, {305, 3, 2 + 3 * 4},
               {405, 3, 6 + 2 * 2}, {505, 3, 6 + 2}};
  for (const auto& c : cases) {
    const Points p = RectangleFigure(c.style, 0, 10, 5, 13);
    EXPECT_EQ(p.count, c.count) << c.style;
    EXPECT_EQ(p.data.size(), c.bytes) << c.style;
  }
  EXPECT_THROW(RectangleFigure(6, 0, 0, 1, 1), std::invalid_argument);
  // A signed nibble holds -8 to 7, so a delta of 8 is one past the range and must throw rather
  // than wrap to -8.
  EXPECT_THROW(RowDeltas4(0, {0, 0}, {{8, 0}}), std::invalid_argument);
}

}  // namespace
}  // namespace drawfix
