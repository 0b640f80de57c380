// The watermark's arithmetic: its rectangle when loaded, mirrored or not, the
// drawing sizes and places on a placement rectangle, and the drop.
#include <gtest/gtest.h>

#include <limits>

#include "layout/watermark_geometry.h"

namespace peekview {
namespace {

// The rectangle's fields are unsigned, so signed values are cast on the way in and the tests cast
// them back to compare.
WATERMARKINFO Watermark(WORD size, LONG left, LONG top, WORD position = 0) {
  WATERMARKINFO w{};
  w.size_percent = size;
  w.left = static_cast<DWORD>(left);
  w.top = static_cast<DWORD>(top);
  w.position = position;
  return w;
}

TEST(WatermarkGeometry, LoadedRectangleTable) {
  struct Case {
    const char* name;
    long bw, bh, pw, ph;
    bool mirrored;
    LONG left, top, right, bottom;
  } const cases[] = {
      // a = 4 >= p = 0.75: width s × 100, height trunc(s × p × 100 / a).
      {"wider than the paper", 400, 100, 300, 400, false, 1000, 500, 3000, 875},
      {"wider, mirrored", 400, 100, 300, 400, true, 7000, 500, 9000, 875},
      {"wider, top-down picture", 400, -100, 300, 400, false, 1000, 500, 3000, 875},
      // a = 0.25 < p = 0.75: width trunc(s × a × 100 / p) = 666, height s × 100.
      {"narrower than the paper", 100, 400, 300, 400, false, 1000, 500, 1666, 2500},
      {"narrower, mirrored", 100, 400, 300, 400, true, 8334, 500, 9000, 2500},
  };
  // The rectangle is in ten-thousandths of the page. With size 20 the wide picture is 2000 wide
  // and 20 × 0.75 × 100 / 4 = 375 high, so it ends at 3000 and 875. Mirroring takes both sides
  // from 10000 and swaps them: 1000 to 3000 becomes 7000 to 9000. A negative height marks a
  // top-down picture and counts by its absolute value.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WATERMARKINFO w = Watermark(20, 1000, 500);
    ASSERT_TRUE(PlaceLoadedWatermark(w, c.bw, c.bh, c.pw, c.ph, c.mirrored));
    EXPECT_EQ(static_cast<LONG>(w.left), c.left);
    EXPECT_EQ(static_cast<LONG>(w.top), c.top);
    EXPECT_EQ(static_cast<LONG>(w.right), c.right);
    EXPECT_EQ(static_cast<LONG>(w.bottom), c.bottom);
  }
}

// Shown at 7000/9000 with mirroring, handed back in page coordinates.
TEST(WatermarkGeometry, MirroredWatermarkGoesBackToPageCoordinates) {
  WATERMARKINFO w = Watermark(20, 1000, 0);
  ASSERT_TRUE(PlaceLoadedWatermark(w, 400, 100, 300, 400, true));
  EXPECT_EQ(DWORD{w.left}, 7000u);
  EXPECT_EQ(DWORD{w.right}, 9000u);
  // The same subtraction undoes itself: 10000 - 9000 = 1000 and 10000 - 7000 = 3000, with left
  // still below right.
  MirrorWatermark(w);
  EXPECT_EQ(DWORD{w.left}, 1000u);
  EXPECT_EQ(DWORD{w.right}, 3000u);
}

TEST(WatermarkGeometry, NoSideOfZeroIsDividedBy) {
  // Picture width and height, then paper width and height, with one of them zero in each row.
  const long sides[][4] = {{0, 100, 300, 400}, {400, 0, 300, 400}, {400, 100, 0, 400}, {400, 100, 300, 0}};
  for (const auto& s : sides) {
    WATERMARKINFO w = Watermark(20, 1000, 0);
    EXPECT_FALSE(PlaceLoadedWatermark(w, s[0], s[1], s[2], s[3], false));
    EXPECT_EQ(DWORD{w.left}, 1000u);
  }
}

// Size 50, a 400 × 100 picture on a 300 × 400 placement at zoom 100: 150 × 37.
TEST(WatermarkGeometry, DrawingPlacesTable) {
  // Neither the corner nor the origin is zero, and their x and y differ, so an offset left out or
  // swapped shows in the results. Half of 300 is 150 wide, and 150 × 100 / 400 = 37.5 is cut to
  // 37.
  const RECT placement{10, 20, 310, 420};
  const POINT origin{5, 7};
  struct Case {
    WORD position;
    bool mirrored;
    int x, y;
  } const cases[] = {
      // xL = 10+5+1 = 16, xR = 310-150+5-1 = 164, xC = 10+(300-150-2)/2+5+1 = 90;
      // yT = 20+7+1 = 28, yB = 420-37+7-1 = 389, yC = 20+(400-37-2)/2+7+1 = 208.
      {0, false, 90, 208}, {1, false, 16, 28},   {2, false, 90, 28},   {3, false, 164, 28},
      {4, false, 16, 208}, {5, false, 164, 208}, {6, false, 16, 389},  {7, false, 90, 389},
      {8, false, 164, 389},
      {1, true, 164, 28},  {3, true, 16, 28},    {5, true, 16, 208},   {4, true, 164, 208},
      {0, true, 90, 208},  {8, true, 16, 389},
      // Free: L + (rw − 2) × left / 10000 + ox + 1 with left 5000, top 2500.
      {9, false, 10 + 298 * 5000 / 10000 + 6, 20 + 398 * 2500 / 10000 + 8},
      {9, true, 10 + 298 * 5000 / 10000 + 6, 20 + 398 * 2500 / 10000 + 8},
  };
  // Mirroring swaps the left and right columns, so 1 and 3 trade places, as do 4 and 5, while the
  // centred 0 stays. Position 9 is not swapped here, because PlaceLoadedWatermark has already
  // mirrored its rectangle. Its results are 10 + 149 + 6 = 165 and 20 + 99 + 8 = 127.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "position " << c.position << (c.mirrored ? " mirrored" : ""));
    const auto place = PlaceWatermark(placement, 100, origin, 400, 100, Watermark(50, 5000, 2500, c.position), c.mirrored);
    ASSERT_TRUE(place);
    EXPECT_EQ(place->width, 150);
    EXPECT_EQ(place->height, 37);
    EXPECT_EQ(place->x, c.x);
    EXPECT_EQ(place->y, c.y);
  }
}

TEST(WatermarkGeometry, DrawingSizesTable) {
  struct Case {
    RECT placement;
    int zoom, bw, bh;
    WORD size;
    int width, height;
  } const cases[] = {
      {{0, 0, 300, 400}, 100, 400, 100, 50, 150, 37},   // placement narrower than the picture
      {{0, 0, 400, 100}, 100, 100, 400, 50, 12, 50},    // placement wider: h = s × rh / 100
      {{0, 0, 300, 400}, 200, 400, 100, 50, 300, 75},   // zoomed
      {{0, 0, 300, 400}, 50, 400, 100, 100, 150, 37},
  };
  // The side that limits the picture is sized first and the other follows from its shape: 50 × 100
  // / 100 = 50 high gives 50 × 100 / 400 = 12 wide. Zoom scales the placement beforehand, so 300
  // at zoom 200 counts as 600 and yields 300 × 75.
  for (const Case& c : cases) {
    const auto place = PlaceWatermark(c.placement, c.zoom, POINT{}, c.bw, c.bh, Watermark(c.size, 0, 0), false);
    ASSERT_TRUE(place);
    EXPECT_EQ(place->width, c.width);
    EXPECT_EQ(place->height, c.height);
  }
  EXPECT_FALSE(PlaceWatermark(RECT{10, 10, 10, 400}, 100, POINT{}, 400, 100, Watermark(50, 0, 0), false))
      << "a placement of zero area is skipped";
  // One pixel at zoom 10 shrinks to a tenth and is cut to 0.
  EXPECT_FALSE(PlaceWatermark(RECT{0, 0, 1, 1}, 10, POINT{}, 400, 100, Watermark(50, 0, 0), false))
      << "nothing left at the zoom";
}

TEST(WatermarkGeometry, AnExtremePictureGivesSixteenBitCoordinatesWithoutOverflow) {
  // A placement wider than 16 bits (its width wraps to -2) and a picture
  // 2^30 pixels high: the drawing height is the lowest int, and the centre
  // was once computed from it in int arithmetic, which overflowed.
  const auto place = PlaceWatermark(RECT{0, 0, 65534, 300}, 100, POINT{}, 1, 1 << 30, Watermark(100, 0, 0), false);
  ASSERT_TRUE(place);
  EXPECT_EQ(place->width, -2);
  // The height follows from the wrapped width: -2 × 2^30 / 1 = -2^31.
  EXPECT_EQ(place->height, std::numeric_limits<int>::min());
  EXPECT_EQ(place->x, 0);
  // The centre is (300 + 2^31 - 2) / 2 + 1 = 2^30 + 150, and its low 16 bits are 150. The sum in
  // the brackets does not fit an int, so it needs a wider type.
  EXPECT_EQ(place->y, 150);
}

TEST(WatermarkGeometry, DragKeepsHalfInsideTable) {
  const RECT container{100, 100, 500, 300};
  const RECT start{200, 150, 300, 190};  // 100 × 40
  struct Case {
    const char* name;
    int dx, dy;
    RECT focus;
  } const cases[] = {
      {"inside", 50, 20, {250, 170, 350, 210}},
      {"far left", -400, 0, {50, 150, 150, 190}},
      {"far right", 600, 0, {450, 150, 550, 190}},
      {"far up", 0, -500, {200, 80, 300, 120}},
      {"far down", 0, 500, {200, 280, 300, 320}},
      {"corner", -1000, -1000, {50, 80, 150, 120}},
      {"partly out, within half", -140, 0, {60, 150, 160, 190}},
  };
  // The focus keeps its size and may leave the container by half of it at most. With 100 × 40 in
  // this container, left stays within 50 to 450 and top within 80 to 280: a left of 200 - 400 =
  // -200 becomes 50, while 200 - 140 = 60 is left alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RECT f = DraggedFocus(start, c.dx, c.dy, container);
    EXPECT_EQ(f.left, c.focus.left);
    EXPECT_EQ(f.top, c.focus.top);
    EXPECT_EQ(f.right, c.focus.right);
    EXPECT_EQ(f.bottom, c.focus.bottom);
  }
}

TEST(WatermarkGeometry, DropInHundredthsOfAPercent) {
  // Offsets from the container's corner as shares of its 400 × 200: 100 / 400 gives 2500, 200 /
  // 400 gives 5000, and 90 / 200 gives 4500.
  const auto place = DropInContainer(RECT{200, 150, 300, 190}, RECT{100, 100, 500, 300});
  ASSERT_TRUE(place);
  EXPECT_EQ(place->left, 2500);
  EXPECT_EQ(place->top, 2500);
  EXPECT_EQ(place->right, 5000);
  EXPECT_EQ(place->bottom, 4500);
  EXPECT_FALSE(DropInContainer(RECT{0, 0, 10, 10}, RECT{100, 100, 100, 300})) << "no width to divide by";
  EXPECT_FALSE(DropInContainer(RECT{0, 0, 10, 10}, RECT{100, 100, 300, 100}));
}

}  // namespace
}  // namespace peekview
