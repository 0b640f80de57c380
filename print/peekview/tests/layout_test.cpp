// The preview's plain arithmetic: render geometry, zoom rules, strips,
// labels and the page list's order.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "layout/list_order.h"
#include "layout/page_drawing.h"
#include "layout/render_geometry.h"
#include "layout/zoom_rules.h"

namespace peekview {
namespace {

// One row of the table below. It holds the inputs for ComputeRenderGeometry and the results
// expected from it. The rows that render nothing carry zeros in the result columns, and the loop
// never compares those zeros.
struct GeometryCase {
  const char* what;
  RECT area;
  int resolution;
  int zoom;
  bool renderable;
  // The scale column is 72 / resolution in ten-thousandths: 720000 / 360 gives 2000, and 720000 /
  // 72 gives 10000. All rendered rows use zoom 100, so this table does not show how zoom enters
  // the scale.
  int width, height, scale;
  // Bytes are counted in slices of 64 rows at 4 bytes a pixel, hence the factor 256, plus the
  // 52-byte header. The slice count is height / 64 rounded down, plus one: 792 gives 12 + 1 = 13,
  // and 640 gives 10 + 1 = 11.
  std::uint64_t bytes;
};

// Band sides are the area's sides converted to 72 dpi, so 2880 dots at 360 dpi become 576 pixels.
// The width is then made even, while the height stays as computed.
TEST(RenderGeometry, TableOfAreas) {
  const GeometryCase cases[] = {
      {"A4-like area at 360 dpi, zoom 100", {0, 0, 2880, 3960}, 360, 100, true, 576, 792, 2000,
       13ull * 576 * 256 + 52},
      {"a height of exactly 640 still gets 11 × 64 rows", {0, 0, 2880, 3200}, 360, 100, true, 576, 640, 2000,
       11ull * 576 * 256 + 52},
      {"an odd width 577 is rounded up to 578", {0, 0, 2885, 3200}, 360, 100, true, 578, 640, 2000,
       11ull * 578 * 256 + 52},
      {"a width above 65535 is not cut to 16 bits", {0, 0, 70000, 720}, 72, 100, true, 70000, 720, 10000,
       12ull * 70000 * 256 + 52},
      {"resolution 0 renders nothing", {0, 0, 2880, 3960}, 0, 100, false, 0, 0, 0, 0},
      {"printable width 0 renders nothing", {100, 0, 100, 3960}, 360, 100, false, 0, 0, 0, 0},
      {"printable height 0 renders nothing", {0, 50, 2880, 50}, 360, 100, false, 0, 0, 0, 0},
      {"zoom 0 renders nothing", {0, 0, 2880, 3960}, 360, 0, false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RenderGeometry g = ComputeRenderGeometry(c.area, c.resolution, c.zoom);
    EXPECT_EQ(g.renderable, c.renderable);
    // For an area that renders nothing, only the flag is part of the contract checked here.
    if (!c.renderable) continue;
    EXPECT_EQ(g.band_width, c.width);
    EXPECT_EQ(g.band_height, c.height);
    EXPECT_EQ(g.scale, c.scale);
    EXPECT_EQ(g.block_bytes, c.bytes);
    // The block always holds 4-byte rows of the band with room to spare.
    EXPECT_GT(g.block_bytes, std::uint64_t{4} * g.band_width * g.band_height + kBandHeaderBytes);
  }
}

// Even at zoom 100 each side would be 720 * 3000 * 72 / 720 = 216000 pixels, about 187 billion
// bytes at 4 bytes a pixel. Such a geometry still counts as renderable, so a caller has to look at
// block_fits_entry separately.
TEST(RenderGeometry, BlockAboveTheEntrySizeFieldDoesNotFit) {
  const RenderGeometry big = ComputeRenderGeometry(RECT{0, 0, 720 * 3000, 720 * 3000}, 720, 200);
  ASSERT_TRUE(big.renderable);
  EXPECT_GT(big.block_bytes, 0xFFFFFFFFull);
  EXPECT_FALSE(big.block_fits_entry);
  EXPECT_TRUE(ComputeRenderGeometry(RECT{0, 0, 2880, 3960}, 360, 100).block_fits_entry);
}

TEST(RenderGeometry, BandHeaderIsThe32BitBitFieldForm) {
  // The 0xCC fill makes any header byte that WriteBandHeader leaves unwritten show up in the
  // comparison, including those that must be zero.
  std::vector<std::uint8_t> block(kBandHeaderBytes, 0xCC);
  WriteBandHeader(block.data(), 578, 640);
  // Values are little-endian: 0x42, 2 is 578 and 0x80, 2 is 640. The positive height means
  // bottom-up rows, and compression 3 is BI_BITFIELDS, so three colour masks follow the 40-byte
  // header. The first mask, red, covers the lowest byte of a pixel.
  const std::uint8_t expected[52] = {40, 0, 0, 0, 0x42, 2, 0, 0, 0x80, 2, 0, 0, 1, 0, 32, 0, 3, 0, 0, 0,
                                     0,  0, 0, 0, 0,    0, 0, 0, 0,    0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0,
                                     0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(block.begin(), block.end()),
            std::vector<std::uint8_t>(std::begin(expected), std::end(expected)));
}

// A step doubles or halves the zoom and is clamped to 25 and 200, so 150 goes in to 200 rather
// than 300 and 40 goes out to 25 rather than 20. At a limit the result is nullopt, not the same
// zoom again. Halving rounds down: 99 gives 49.
TEST(ZoomRules, CommandSteps) {
  struct Case {
    int zoom;
    std::optional<int> in, out;
  } const cases[] = {
      {150, 200, 75}, {200, std::nullopt, 100}, {25, 50, std::nullopt}, {40, 80, 25}, {99, 198, 49}, {100, 200, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zoom);
    EXPECT_EQ(CommandZoomIn(c.zoom), c.in);
    EXPECT_EQ(CommandZoomOut(c.zoom), c.out);
  }
}

// Each side of the view loses 62 pixels, a margin of 31 at both ends, and the smaller ratio wins.
// In the first case (662 - 62) * 100 / 612 gives 98, while the height would allow 105. Results
// below 25 are raised to 25, and a paper side of 0 gives nullopt instead of a division by zero.
TEST(ZoomRules, FitIntoTheView) {
  EXPECT_EQ(FitZoomPercent(612, 792, 662, 900), 98);  // width decides
  EXPECT_EQ(FitZoomPercent(612, 792, 900, 662), 75);  // height decides: 600 × 100 / 792
  EXPECT_EQ(FitZoomPercent(612, 792, 40, 40), 25);    // a tiny window
  EXPECT_EQ(FitZoomPercent(612, 792, 0, 0), 25);      // no client area at all
  EXPECT_EQ(FitZoomPercent(10, 10, 2062, 2062), 20000);  // no upper limit
  EXPECT_EQ(FitZoomPercent(0, 792, 662, 900), std::nullopt);
  EXPECT_EQ(FitZoomPercent(612, 0, 662, 900), std::nullopt);
}

TEST(ZoomRules, PaperSideAndOrigin) {
  EXPECT_EQ(PaperSideAtZoom(612, 0, 50), 306);
  // With a nonzero second argument the side is rounded down at that zoom first and scaled
  // afterwards: 612 * 98 / 100 is 599, and 599 * 200 / 98 is 1222, not the direct 1224. The order
  // of the integer operations therefore matters.
  EXPECT_EQ(PaperSideAtZoom(612, 98, 200), 612 * 98 / 100 * 200 / 98);
  EXPECT_EQ(DotsTo72(2880, 360), 576);
  EXPECT_EQ(DotsTo72(2880, 0), 0);
  // Centred when the paper and its margin fit, else 31.
  POINT o = PageOrigin(662, 900, 600, 776, false, POINT{});
  // Here the paper and margins fill the width exactly, 600 + 62 = 662, so centring and the
  // fallback both give 31.
  EXPECT_EQ(o.x, 31);
  EXPECT_EQ(o.y, 900 / 2 - 776 / 2);
  o = PageOrigin(1000, 1000, 300, 400, false, POINT{});
  EXPECT_EQ(o.x, 350);
  EXPECT_EQ(o.y, 300);
  // With the flag set, the given point replaces centring. A negative coordinate falls back to 31,
  // but 17 is kept although it is smaller than the margin.
  o = PageOrigin(1000, 1000, 300, 400, true, POINT{-5, 17});
  EXPECT_EQ(o.x, 31);
  EXPECT_EQ(o.y, 17);
}

TEST(ZoomRules, MouseZoomAboutTheClickedPoint) {
  // Outside the page or at the limits nothing changes.
  EXPECT_FALSE(MouseZoom(150, true, POINT{-1, 10}, 900, 1200, 600, 600));
  // The page's right edge is exclusive: x = 900 on a page 900 wide is already outside.
  EXPECT_FALSE(MouseZoom(150, true, POINT{900, 10}, 900, 1200, 600, 600));
  EXPECT_FALSE(MouseZoom(200, true, POINT{10, 10}, 1200, 1600, 600, 600));
  EXPECT_FALSE(MouseZoom(25, false, POINT{10, 10}, 150, 200, 600, 600));
  auto in = MouseZoom(150, true, POINT{300, 400}, 900, 1200, 600, 500);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->zoom, 200);
  // The clicked point (400, 533 at 200 %) comes to the middle of the view.
  EXPECT_EQ(in->centring.x, 300 - 400);
  EXPECT_EQ(in->centring.y, 250 - 533);
  EXPECT_EQ(in->scroll.x, 100);
  EXPECT_EQ(in->scroll.y, 283);
  // The page is 900 * 200 / 150 = 1200 wide at the new zoom.
  EXPECT_EQ(in->extent_x, 2 * 1200 + 31);
  auto out = MouseZoom(40, false, POINT{10, 10}, 240, 320, 600, 600);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->zoom, 25);
  // Halving 40 is clamped to 25, so the clicked x of 10 moves to 10 * 25 / 40 = 6. The offset 294
  // is positive, so there is nothing to scroll.
  EXPECT_EQ(out->centring.x, 300 - 6);
  EXPECT_EQ(out->scroll.x, 0);
  EXPECT_EQ(out->extent_x, 240 * 25 / 40 + 294 + 31);
}

// The strips share the destination evenly, but 2500 source pixels do not divide by three. Three
// strips of 833 would stop at 2499, so the final sum checks that no source column is lost.
TEST(PageDrawing, StripsOfAtMostAThousandPixels) {
  auto strips = StretchStrips(31, 2100, 2500);
  ASSERT_EQ(strips.size(), 3u);
  int dest = 31, source = 0;
  for (const Strip& s : strips) {
    EXPECT_EQ(s.dest_width, 700);
    EXPECT_EQ(s.dest_x, dest);
    EXPECT_EQ(s.source_x, source);  // no seam: each strip starts where the last ended
    dest += s.dest_width;
    source += s.source_width;
  }
  EXPECT_EQ(source, 2500);
  EXPECT_EQ(StretchStrips(0, 1000, 10).size(), 1u);
  EXPECT_EQ(StretchStrips(0, 1001, 10).size(), 2u);
  EXPECT_TRUE(StretchStrips(0, 0, 10).empty());
}

// In these rows the labels sit at the sides when exactly one of the flag bits 1 and 4 is set,
// which is why 5 and 7 return to above and below. Mirroring reverses the order for flags 1 and 3.
// On continuation pages, page 1 keeps its top label and the row with continuation 2 keeps its
// bottom label.
TEST(PageDrawing, LabelTable) {
  const RECT page{100, 200, 400, 600};
  struct Case {
    const char* what;
    unsigned flags;
    bool mirror;
    int continuation, page, received;
    bool sides;
    unsigned a, b;
  } const cases[] = {
      {"plain portrait", 0, false, 0, 1, 1, false, kLabelTop, kLabelBottom},
      {"flags 1 at the sides", 1, false, 0, 1, 1, true, kLabelTop, kLabelBottom},
      {"flags 1 mirrored swaps", 1, true, 0, 1, 1, true, kLabelBottom, kLabelTop},
      {"flags 2 swaps", 2, false, 0, 1, 1, false, kLabelBottom, kLabelTop},
      {"flags 3 unmirrored swaps", 3, false, 0, 1, 1, true, kLabelBottom, kLabelTop},
      {"flags 3 mirrored keeps", 3, true, 0, 1, 1, true, kLabelTop, kLabelBottom},
      {"flags 5 unmirrored swaps above and below", 5, false, 0, 1, 1, false, kLabelBottom, kLabelTop},
      {"flags 6 sides and swapped", 6, false, 0, 1, 1, true, kLabelBottom, kLabelTop},
      {"flags 7 mirrored swaps", 7, true, 0, 1, 1, false, kLabelBottom, kLabelTop},
      {"continuation page 1 of 3", 0, false, 1, 1, 3, false, kLabelTop, kLabelContinued},
      {"continuation page 2 of 3", 0, false, 1, 2, 3, false, kLabelContinued, kLabelContinued},
      {"continuation page 3 of 3", 0, false, 2, 3, 3, false, kLabelContinued, kLabelBottom},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PageLabels labels = ComputePageLabels(page, c.flags, c.mirror, c.continuation, c.page, c.received);
    EXPECT_EQ(labels.at_sides, c.sides);
    EXPECT_EQ(labels.text_a, c.a);
    EXPECT_EQ(labels.text_b, c.b);
  }
  const PageLabels sides = ComputePageLabels(page, 1, false, 0, 1, 1);
  // Strips lie outside the page with a gap of 2 and reach out to 30: 100 - 30 = 70 and 100 - 2 =
  // 98.
  EXPECT_EQ(sides.strip_a.left, 70);
  EXPECT_EQ(sides.strip_a.right, 98);
  EXPECT_EQ(sides.strip_b.left, 402);
  EXPECT_EQ(sides.strip_b.right, 430);
  const PageLabels above = ComputePageLabels(page, 0, false, 0, 1, 1);
  EXPECT_EQ(above.strip_a.top, 170);
  EXPECT_EQ(above.strip_b.bottom, 630);
}

// Positions count from 0 and pages from 1. In a reversed list the position of a page depends on
// the total: with three pages, position 0 holds page 3.
TEST(ListOrder, PositionsAndPages) {
  for (int position = 0; position < 3; ++position) {
    EXPECT_EQ(PageAtListPosition(position, 3, false), position + 1);
    EXPECT_EQ(PageAtListPosition(position, 3, true), 3 - position);
    EXPECT_EQ(ListPositionOfPage(PageAtListPosition(position, 3, true), 3, true), position);
  }
}

}  // namespace
}  // namespace peekview
