// Where corrected copies draw, how big their bitmaps are, which part of the
// corrected image they need, and where a tile's recorded pixels lie.
#include <gtest/gtest.h>

#include <vector>

#include "copy_geometry.h"

namespace replaycore::photo {
namespace {

// A bitmap header with no colour table behind it. The pointer from info() leads into this object,
// so a Header must outlive the payload that refers to it. A negative height marks a top-down
// bitmap, and fields not set here stay 0.
struct Header {
  BITMAPINFOHEADER header{};
  Header(int bits, LONG width, LONG height) {
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(bits);
  }
  const BITMAPINFO* info() const { return reinterpret_cast<const BITMAPINFO*>(&header); }
};

// The rectangle is the group's area on the device, and the output size is that of its corrected
// image. Mosaic groups in these tests pass 0 for the output size, because each of their copies
// takes its size from the tile.
PexGroup Group(RECT rect, bool joined, LONG output_width, LONG output_height) {
  PexGroup group{};
  group.left = rect.left, group.top = rect.top, group.right = rect.right, group.bottom = rect.bottom;
  group.joined = joined ? 1 : 0;
  group.output_width = output_width;
  group.output_height = output_height;
  return group;
}

// The source column and row stay 0 unless a test sets them, which means that the tile starts at
// the first pixel of what the element placed.
PexTile Tile(RECT rect, LONG source_width, LONG source_height) {
  PexTile tile{};
  tile.left = rect.left, tile.top = rect.top, tile.right = rect.right, tile.bottom = rect.bottom;
  tile.source_width = source_width;
  tile.source_height = source_height;
  return tile;
}

// EXPECT is used rather than ASSERT, so a wrong rectangle reports all of its wrong sides at once.
void ExpectRect(const RECT& actual, const RECT& expected) {
  EXPECT_EQ(actual.left, expected.left);
  EXPECT_EQ(actual.top, expected.top);
  EXPECT_EQ(actual.right, expected.right);
  EXPECT_EQ(actual.bottom, expected.bottom);
}

TEST(CopyGeometry, JoinedBandDrawsItsVisiblePartOfThePhotograph) {
  Header bitmap(24, 100, 40);
  DibToDevicePayload element{};
  element.x = 10, element.y = 50, element.scanCount = 40;
  element.clip = RECT{0, 60, 500, 90};
  element.info = bitmap.info();
  // Group and output are both 100 x 120, so one image pixel covers one device pixel. The element
  // covers rows 50 to 90 and its clip starts at 60, which leaves 60 to 90 on the device. Counted
  // from the group's top at 10, these are rows 50 to 80 of the corrected image.
  const CopyPlan plan = PlanDibCopy(Group({10, 10, 110, 130}, true, 100, 120), Tile({10, 60, 110, 90}, 100, 30),
                                    element);
  EXPECT_FALSE(plan.empty);
  ExpectRect(plan.region, {0, 50, 100, 80});
  EXPECT_EQ(plan.dib.x, 10);
  EXPECT_EQ(plan.dib.y, 60);
  // The copy's bitmap holds just the 30 visible rows, so its scans start again at 0 whatever part
  // of the photograph they show.
  EXPECT_EQ(plan.dib.firstScan, 0);
  EXPECT_EQ(plan.dib.scanCount, 30);
  ExpectRect(plan.dib.clip, {10, 60, 110, 90});
  EXPECT_EQ(plan.header_width, 100);
  EXPECT_EQ(plan.header_height, 30);
}

TEST(CopyGeometry, ClipOutsideTheGroupGivesAnEmptyCopy) {
  Header bitmap(24, 100, 40);
  DibToDevicePayload dib{};
  dib.clip = RECT{500, 500, 600, 600};
  dib.info = bitmap.info();
  // The clip begins at 500, far outside the 100 x 40 group. An empty plan must also carry zero
  // rows, a zero bitmap size and a zero clip, so that drawing it puts down nothing.
  const CopyPlan a = PlanDibCopy(Group({0, 0, 100, 40}, true, 100, 40), Tile({0, 0, 100, 40}, 100, 40), dib);
  EXPECT_TRUE(a.empty);
  EXPECT_EQ(a.dib.scanCount, 0);
  EXPECT_EQ(a.header_width, 0);
  ExpectRect(a.dib.clip, {0, 0, 0, 0});

  StretchDibPayload stretch{};
  stretch.dstWidth = 100, stretch.dstHeight = 40;
  stretch.clip = RECT{500, 500, 600, 600};
  stretch.info = bitmap.info();
  // The stretch form keeps the same rule: both its destination and its source width fall to 0.
  const CopyPlan b = PlanStretchCopy(Group({0, 0, 100, 40}, true, 50, 20), Tile({0, 0, 100, 40}, 50, 20), stretch);
  EXPECT_TRUE(b.empty);
  EXPECT_EQ(b.stretch.dstWidth, 0);
  EXPECT_EQ(b.stretch.srcWidth, 0);
  ExpectRect(b.stretch.clip, {0, 0, 0, 0});
}

TEST(CopyGeometry, RegionStaysInsideTheCorrectedImage) {
  // A band whose clip reaches beyond the corrected image asks for no more
  // than the image holds.
  Header bitmap(24, 100, 40);
  DibToDevicePayload element{};
  element.clip = RECT{0, 0, 100, 40};
  element.info = bitmap.info();
  // The group is 100 x 40 on the device but its corrected image is only 80 x 30. This kind of copy
  // does not scale, so the clip shrinks to 80 x 30 together with the region.
  const CopyPlan plan = PlanDibCopy(Group({0, 0, 100, 40}, true, 80, 30), Tile({0, 0, 100, 40}, 100, 40), element);
  ExpectRect(plan.region, {0, 0, 80, 30});
  ExpectRect(plan.dib.clip, {0, 0, 80, 30});
}

TEST(CopyGeometry, JoinedStretchNeedsTheVisibleRowsOfTheEnlargedImage) {
  Header bitmap(24, 50, 25);
  StretchDibPayload element{};
  element.dstX = 0, element.dstY = 250, element.dstWidth = 1000, element.dstHeight = 250;
  element.srcWidth = 50, element.srcHeight = 25;
  element.clip = RECT{0, 250, 1000, 500};
  element.info = bitmap.info();
  element.rop = bandrast::SRCCOPY;
  // The group's 1000 x 500 device pixels show a 200 x 100 image, so 5 device pixels make one image
  // pixel. The tile's device rows 250 to 500 therefore need image rows 50 to 100, and the copy's
  // bitmap is 200 x 50.
  const CopyPlan plan = PlanStretchCopy(Group({0, 0, 1000, 500}, true, 200, 100), Tile({0, 250, 1000, 500}, 50, 25),
                                        element);
  EXPECT_FALSE(plan.empty);
  ExpectRect(plan.region, {0, 50, 200, 100});
  EXPECT_EQ(plan.stretch.dstX, 0);
  EXPECT_EQ(plan.stretch.dstY, 250);
  EXPECT_EQ(plan.stretch.dstWidth, 1000);
  EXPECT_EQ(plan.stretch.dstHeight, 250);
  // The source starts at 0, 0 because the bitmap contains only the needed region. The offset of 50
  // rows lives in the region alone.
  EXPECT_EQ(plan.stretch.srcX, 0);
  EXPECT_EQ(plan.stretch.srcY, 0);
  EXPECT_EQ(plan.stretch.srcWidth, 200);
  EXPECT_EQ(plan.stretch.srcHeight, 50);
  EXPECT_EQ(plan.stretch.rop, bandrast::SRCCOPY);
  EXPECT_EQ(plan.header_width, 200);
  EXPECT_EQ(plan.header_height, 50);
}

TEST(CopyGeometry, MirroredStretchKeepsItsMirroring) {
  Header bitmap(24, 50, 25);
  StretchDibPayload element{};
  // A negative extent starts at the far edge: x 1000 with width -1000 covers 0 to 1000. The plan
  // must keep both the start and the sign, while its region stays an ordinary rectangle with left
  // below right.
  element.dstX = 1000, element.dstY = 500, element.dstWidth = -1000, element.dstHeight = -500;
  element.srcWidth = 50, element.srcHeight = 25;
  element.clip = RECT{0, 0, 1000, 500};
  element.info = bitmap.info();
  const CopyPlan plan = PlanStretchCopy(Group({0, 0, 1000, 500}, true, 200, 100), Tile({0, 0, 1000, 500}, 50, 25),
                                        element);
  EXPECT_EQ(plan.stretch.dstX, 1000);
  EXPECT_EQ(plan.stretch.dstWidth, -1000);
  EXPECT_EQ(plan.stretch.dstY, 500);
  EXPECT_EQ(plan.stretch.dstHeight, -500);
  ExpectRect(plan.region, {0, 0, 200, 100});
}

TEST(CopyGeometry, TopDownCopiesStayTopDown) {
  Header bitmap(24, 50, -25);
  StretchDibPayload stretch{};
  stretch.dstWidth = 100, stretch.dstHeight = 50;
  stretch.srcWidth = 50, stretch.srcHeight = 25;
  stretch.clip = RECT{0, 0, 100, 50};
  stretch.info = bitmap.info();
  // The sign comes from the recorded header and the size from the corrected image: -25 in the
  // recording and an output height of 50 give -50.
  EXPECT_EQ(PlanStretchCopy(Group({0, 0, 100, 50}, true, 100, 50), Tile({0, 0, 100, 50}, 50, 25), stretch)
                .header_height,
            -50);
  // The mosaic copy keeps the sign in the same way, but takes its 25 rows from the tile's source
  // size, since this group's output size is 0.
  EXPECT_EQ(PlanStretchCopy(Group({0, 0, 100, 50}, false, 0, 0), Tile({0, 0, 100, 50}, 50, 25), stretch)
                .header_height,
            -25);
  DibToDevicePayload dib{};
  dib.scanCount = 25;
  dib.clip = RECT{0, 0, 50, 25};
  dib.info = bitmap.info();
  EXPECT_EQ(PlanDibCopy(Group({0, 0, 50, 25}, true, 50, 25), Tile({0, 0, 50, 25}, 50, 25), dib).header_height, -25);
}

TEST(CopyGeometry, MosaicCopyHasExactlyTheTileSourceSize) {
  Header bitmap(24, 120, 80);
  StretchDibPayload stretch{};
  stretch.dstX = 5, stretch.dstY = 6, stretch.dstWidth = 240, stretch.dstHeight = 160;
  stretch.srcX = 20, stretch.srcY = 10, stretch.srcWidth = 60, stretch.srcHeight = 40;
  stretch.clip = RECT{0, 0, 1000, 1000};
  stretch.info = bitmap.info();
  // The recorded source starts at 20, 10 inside a 120 x 80 bitmap. The copy's own bitmap holds
  // only the 60 x 40 tile, so its source starts at 0 while the destination keeps its 240 x 160.
  const CopyPlan a = PlanStretchCopy(Group({0, 0, 500, 500}, false, 0, 0), Tile({5, 6, 245, 166}, 60, 40), stretch);
  EXPECT_FALSE(a.joined);
  EXPECT_EQ(a.header_width, 60);
  EXPECT_EQ(a.header_height, 40);
  EXPECT_EQ(a.stretch.srcX, 0);
  EXPECT_EQ(a.stretch.srcWidth, 60);
  EXPECT_EQ(a.stretch.srcHeight, 40);
  EXPECT_EQ(a.stretch.dstWidth, 240);
  ExpectRect(a.region, {0, 0, 60, 40});

  // A set-DIB-bits tile trimmed by its clip is drawn at its own place.
  DibToDevicePayload dib{};
  dib.x = 10, dib.y = 10, dib.firstScan = 0, dib.scanCount = 80;
  dib.clip = RECT{30, 20, 200, 50};
  dib.info = bitmap.info();
  // The bitmap would cover 10 to 130 across and 10 to 90 down. The clip cuts this to 30 to 130 and
  // 20 to 50, so the copy is 100 x 30 and starts at 30, 20.
  const CopyPlan b = PlanDibCopy(Group({0, 0, 500, 500}, false, 0, 0), Tile({30, 20, 130, 50}, 100, 30), dib);
  EXPECT_EQ(b.dib.x, 30);
  EXPECT_EQ(b.dib.y, 20);
  EXPECT_EQ(b.dib.scanCount, 30);
  EXPECT_EQ(b.header_width, 100);
  EXPECT_EQ(b.header_height, 30);
  // The recorded clip goes through unchanged here, unlike in a joined copy, where it is cut to the
  // drawn part.
  ExpectRect(b.dib.clip, {30, 20, 200, 50});
}

TEST(CopyGeometry, TilePixelsStartAtTheTrimmedOffset) {
  // 10 x 8 pixels of 24 bits: 32 bytes per row.
  std::vector<BYTE> bits(8 * 32);
  Header bottom_up(24, 10, 8);
  DibToDevicePayload dib{};
  // Only scans 1 to 6 of the 8 are placed, so the tile's row offset counts from the top of these
  // six and not from the top of the bitmap.
  dib.firstScan = 1, dib.scanCount = 6;
  dib.info = bottom_up.info();
  dib.infoSize = sizeof(BITMAPINFOHEADER);
  dib.bits = bits.data();
  dib.bitsSize = bits.size();
  PexTile tile = Tile({}, 4, 3);
  tile.source_column = 2;
  tile.source_row = 1;  // rows 1..3 below the placed top
  // Placed rows from the top are memory rows 6, 5, 4, 3, 2, 1: the tile's
  // rows 1..3 are memory rows 5..3, so it starts at row 3.
  TilePixels located = LocateTilePixels(tile, dib);
  // The pointer goes to the tile's lowest row in memory: 3 rows of 32 bytes plus 2 columns of 3
  // bytes is byte 102.
  EXPECT_EQ(located.pixels, bits.data() + 3 * 32 + 2 * 3);
  EXPECT_EQ(located.bytes_per_line, 32);

  Header top_down(24, 10, -8);
  dib.info = top_down.info();
  // Top-down: the placed rows are memory rows 1..6 counted from the end:
  // 8 - 1 - 6 = 1, plus the tile's row offset.
  located = LocateTilePixels(tile, dib);
  EXPECT_EQ(located.pixels, bits.data() + 2 * 32 + 2 * 3);

  StretchDibPayload stretch{};
  stretch.srcX = 3, stretch.srcY = 2, stretch.srcWidth = 4, stretch.srcHeight = 3;
  stretch.info = bottom_up.info();
  stretch.infoSize = sizeof(BITMAPINFOHEADER);
  stretch.bits = bits.data();
  stretch.bitsSize = bits.size();
  // For a bottom-up bitmap, source row 2 is memory row 2, so the tile starts at 2 * 32 + 3 * 3 =
  // 73.
  EXPECT_EQ(LocateTilePixels(Tile({}, 4, 3), stretch).pixels, bits.data() + 2 * 32 + 3 * 3);
  stretch.info = top_down.info();
  // The source row still counts from the bottom in a top-down bitmap. The three rows above row 2
  // start at memory row 8 - 2 - 3 = 3, which gives byte 105.
  EXPECT_EQ(LocateTilePixels(Tile({}, 4, 3), stretch).pixels, bits.data() + 3 * 32 + 3 * 3);
}

TEST(CopyGeometry, MissingOrShortPixelsLocateNothing) {
  std::vector<BYTE> bits(8 * 32);
  Header bitmap(24, 10, 8);
  StretchDibPayload stretch{};
  stretch.srcWidth = 10, stretch.srcHeight = 8;
  stretch.info = bitmap.info();
  stretch.infoSize = sizeof(BITMAPINFOHEADER);
  stretch.bits = bits.data();
  stretch.bitsSize = bits.size();
  const PexTile tile = Tile({}, 10, 8);
  // The untouched element must be found first. Each later step spoils one field and restores it
  // before the next, so every refusal has a single cause.
  EXPECT_NE(LocateTilePixels(tile, stretch).pixels, nullptr);
  // The bitmap needs all 8 * 32 = 256 bytes, and one byte less is enough to refuse it.
  stretch.bitsSize = bits.size() - 1;
  EXPECT_EQ(LocateTilePixels(tile, stretch).pixels, nullptr);
  stretch.bitsSize = bits.size();
  stretch.bits = nullptr;
  EXPECT_EQ(LocateTilePixels(tile, stretch).pixels, nullptr);
  stretch.bits = bits.data();
  stretch.infoSize = sizeof(BITMAPINFOHEADER) - 1;
  EXPECT_EQ(LocateTilePixels(tile, stretch).pixels, nullptr);
  // A tile wider than its element's bitmap now is.
  stretch.infoSize = sizeof(BITMAPINFOHEADER);
  // The tile asks for 11 columns and the header has 10. The tile's size is compared with the
  // header as it is now, so a stale tile gives no pointer.
  EXPECT_EQ(LocateTilePixels(Tile({}, 11, 8), stretch).pixels, nullptr);
}

}  // namespace
}  // namespace replaycore::photo
