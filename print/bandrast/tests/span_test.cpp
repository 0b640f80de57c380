// Scan-line output, pixels and pixel rectangles.
#include <random>

#include "test_support.h"

namespace bandrast::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
const Bytes kBlack{0, 0, 0};
const Bytes kWhite{0xFF, 0xFF, 0xFF};

// Which columns of a row are black, as a string ("..##..").
std::string Row(TestBand& band, long y, long from, long to) {
  std::string line;
  for (long x = from; x < to; ++x) {
    Bytes pixel = band.Pixel(x, y);
    // A pixel gives '#' only if every byte is zero, so grey and coloured pixels read '.' just like
    // white ones.
    line += std::all_of(pixel.begin(), pixel.end(), [](std::uint8_t b) { return b == 0; }) ? '#' : '.';
  }
  return line;
}

// The rows show how the data is read. Style 4 takes the row from the second value of the first
// point and [left, right) from the next point: (0, 1), (2, 5) paints columns 2 to 4 of row 1.
// Style 5 reads count, top, bottom, edges and the count again: 2, 2, 3, 7, 9, 2 paints columns 7
// and 8 of row 2.
TEST(Spans, StylesAndTheirResults) {
  TestBand band(24, 16, 4);
  BrsPhysBrush black = RealizeBrush(band.handle(), BS_SOLID, 0);
  DRAWMODE mode = Mode();
  Points scan;
  scan.i16(0).i16(1).i16(2).i16(5);
  Points poly;
  poly.i16(2).i16(2).i16(3).i16(7).i16(9).i16(2);
  struct Case {
    INT style;
    const Points* points;
    INT count;
    SHORT result;
    std::string row1, row2;
  };
  // The last case sets bits above the low 16 in both style and count and must still paint like
  // style 4 with count 2.
  const Case cases[] = {
      {4, &scan, 2, 1, "..###...........", "................"},
      {104, &scan, 2, 1, "..###...........", "................"},
      {5, &poly, 1, 1, "................", ".......##......."},
      {105, &poly, 1, 1, "................", ".......##......."},
      {6, &scan, 2, -1, "................", "................"},
      {80, &scan, 2, 1, "................", "................"},
      {81, nullptr, 5, 1, "................", "................"},
      {4, &scan, 1, 1, "................", "................"},  // the row alone
      {0x10004, &scan, 0x10002, 1, "..###...........", "................"},
  };
  Points empty;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    band.Fill(0xFF);
    EXPECT_EQ(Output(band, c.style, c.count, c.points ? *c.points : empty, &black, &mode), c.result);
    EXPECT_EQ(Row(band, 1, 0, 16), c.row1);
    EXPECT_EQ(Row(band, 2, 0, 16), c.row2);
  }
}

// Each format starts with the top row and differs in how it gives the edges. Row lists put a value
// count before them, so 1, 2, 1, 4, 2, 5, 9 is [1, 4) on row 1 and [5, 9) on row 2. Row spans hold
// one bare pair per row.
TEST(Spans, CompactRowStyles) {
  struct Case {
    const char* name;
    INT style;
    Points points;
    INT count;
    std::vector<std::string> rows;  // rows 0..4
  };
  std::vector<Case> cases;
  cases.push_back({"row lists", OS_BRSROWLISTS, Points().i16(1).i16(2).i16(1).i16(4).i16(2).i16(5).i16(9),
                   2, {"..........", ".###......", ".....####.", "..........", ".........."}});
  cases.push_back({"row spans", OS_BRSROWSPANS, Points().i16(2).i16(0).i16(2).i16(4).i16(6), 2,
                   {"..........", "..........", "##........", "....##....", ".........."}});
  // Row 1 is [4, 6); each byte pair then moves both edges by signed steps, giving [3, 7) and [1,
  // 9). Three rows need two pairs.
  cases.push_back({"deltas 8", OS_BRSROWDELTAS8, Points().i16(1).i16(4).i16(6).u8(0xFF).u8(1).u8(0xFE).u8(2), 3,
                   {"..........", "....##....", "...####...", ".########.", ".........."}});
  // 0xF1: left += 1, right -= 1; 0x08: left -= 8, right unchanged.
  cases.push_back({"deltas 4", OS_BRSROWDELTAS4, Points().i16(0).i16(9).i16(12).u8(0xF1).u8(0x08), 3,
                   {".........#", "..........", "..########", "..........", ".........."}});
  // The 4-bit deltas add up on edges not cut to the band: [9, 12), then [10, 11) beyond the ten
  // columns, then [2, 11). Had the right edge been cut to 10 on row 0, row 2 would end one column
  // early.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestBand band(8, 10, 5);
    BrsPhysBrush black = RealizeBrush(band.handle(), BS_SOLID, 0);
    DRAWMODE mode = Mode();
    EXPECT_EQ(Output(band, c.style, c.count, c.points, &black, &mode), 1);
    for (int y = 0; y < 5; ++y) EXPECT_EQ(Row(band, y, 0, 10), c.rows[y]) << "row " << y;
  }
}

// Row 8 + i paints column i alone, so row 10 must show column 2. Skipping the two rows above the
// band without moving through their data would show column 0 there.
TEST(Spans, RowsAboveTheBandConsumeTheirRecordsAndRowsBelowStopTheWalk) {
  TestBand band(8, 10, 2, {0, 10, 10, 12});
  BrsPhysBrush black = RealizeBrush(band.handle(), BS_SOLID, 0);
  DRAWMODE mode = Mode();
  Points spans;
  spans.i16(8);
  for (int i = 0; i < 6; ++i) spans.i16(i).i16(i + 1);  // rows 8..13
  EXPECT_EQ(Output(band, OS_BRSROWSPANS, 6, spans, &black, &mode), 1);
  EXPECT_EQ(Row(band, 10, 0, 10), "..#.......");
  EXPECT_EQ(Row(band, 11, 0, 10), "...#......");
}

// The first record paints nothing, yet its eight values must be stepped over (count, top, bottom,
// four edges, closing count) before the second one can paint [3, 6) on rows 2 and 3.
TEST(Spans, PolyScanLineWithAnEmptyRangeStillAdvancesToTheNextRecord) {
  TestBand band(8, 10, 4);
  BrsPhysBrush black = RealizeBrush(band.handle(), BS_SOLID, 0);
  DRAWMODE mode = Mode();
  Points records;
  records.i16(4).i16(1).i16(1).i16(0).i16(2).i16(5).i16(9).i16(4);  // top = bottom
  records.i16(2).i16(2).i16(4).i16(3).i16(6).i16(2);
  EXPECT_EQ(Output(band, OS_POLYSCANLINE, 2, records, &black, &mode), 1);
  EXPECT_EQ(Row(band, 1, 0, 10), "..........");
  EXPECT_EQ(Row(band, 2, 0, 10), "...###....");
  EXPECT_EQ(Row(band, 3, 0, 10), "...###....");
}

// The clip is in drawing coordinates, like the points. With the origin at (100, 200) the clip {0,
// 0, 5, 1} becomes {100, 200, 105, 201} and keeps columns 100 to 104 of the span. Left unmoved, it
// would miss the band's rows 198 to 201.
TEST(Spans, OriginAndClipMoveTogether) {
  TestBand band(24, 120, 4, {0, 198, 120, 202});
  BrsPhysBrush black = RealizeBrush(band.handle(), BS_SOLID, 0);
  DRAWMODE mode = Mode();
  band.SetOrigin(100, 200);
  Points scan;
  scan.i16(0).i16(0).i16(0).i16(10);
  EXPECT_EQ(Output(band, OS_SCANLINES, 2, scan, &black, &mode, {0, 0, 5, 1}), 1);
  EXPECT_EQ(Row(band, 200, 98, 112), "..#####.......");
  EXPECT_EQ(Output(band, OS_SCANLINES, 2, scan, &black, &mode, {-200, -200, 200, 200}), 1);
  EXPECT_EQ(Row(band, 200, 98, 112), "..##########..");
}

// The bits of 0x0F and 0x33 contain all four pairs of pen and destination bit, so one painted byte
// tests the full truth table of an operation.
TEST(Spans, Rop2TruthTablesOnBothDevices) {
  // Pen 0x0F (per byte) over destination 0x33 under each binary raster operation.
  for (WORD depth : {WORD{24}, WORD{8}}) {
    for (int rop2 = 1; rop2 <= 16; ++rop2) {
      TestBand band(depth, 12, 1);
      band.Fill(0x33);
      BrsPhysBrush pen = RealizeBrush(band.handle(), BS_SOLID, depth == 24 ? 0x0F0F0F : 0x0F0F0F);
      DRAWMODE mode = Mode(static_cast<SHORT>(rop2));
      Points scan;
      scan.i16(0).i16(0).i16(0).i16(12);
      Output(band, OS_SCANLINES, 2, scan, &pen, &mode);
      // rop2 - 1 is the truth table itself: bit 2 * p + d holds the result for pen bit p and
      // destination bit d. For rop2 = 7 it is binary 0110, set where the bits differ, so 0x0F over
      // 0x33 gives 0x3C.
      unsigned k = static_cast<unsigned>(rop2 - 1);
      std::uint8_t expected = 0;
      for (int bit = 0; bit < 8; ++bit) {
        int p = (0x0F >> bit) & 1, d = (0x33 >> bit) & 1;
        expected |= static_cast<std::uint8_t>(((k >> (2 * p + d)) & 1) << bit);
      }
      for (std::size_t i = 0; i < 12u * band.bpp(); ++i)
        ASSERT_EQ(band.bits()[i], expected) << "depth " << depth << " rop2 " << rop2 << " byte " << i;
    }
  }
}

// XOR is its own inverse whatever the destination holds, so the band starts as noise from a fixed
// seed. Each brush must leave the band as it found it, which lets both share one snapshot.
TEST(Spans, XorTwiceRestoresTheBandAndNopChangesNothing) {
  std::mt19937 random(12345);
  for (WORD depth : {WORD{24}, WORD{8}}) {
    TestBand band(depth, 37, 9);
    for (std::size_t i = 0; i < band.size(); ++i) band.bits()[i] = static_cast<std::uint8_t>(random());
    const Bytes before = band.Snapshot();
    BrsPhysBrush hatch = RealizeBrush(band.handle(), BS_HATCHED, 0x123456, HS_DIAGCROSS, 0x00ABCDEF);
    BrsPhysBrush solid = RealizeBrush(band.handle(), BS_SOLID, 0x00FEDCBA);
    Points rows;
    rows.i16(0);
    for (int y = 0; y < 9; ++y) rows.i16(y).i16(30 - y);
    for (const BrsPhysBrush* brush : {&hatch, &solid}) {
      DRAWMODE xorMode = Mode(R2_XORPEN, OPAQUE, 0x00777777);
      Output(band, OS_BRSROWSPANS, 9, rows, brush, &xorMode);
      // Without this check, output that painted nothing would pass the restore test below.
      EXPECT_NE(band.Snapshot(), before);
      Output(band, OS_BRSROWSPANS, 9, rows, brush, &xorMode);
      EXPECT_EQ(band.Snapshot(), before);
      DRAWMODE nop = Mode(R2_NOP);
      Output(band, OS_BRSROWSPANS, 9, rows, brush, &nop);
      EXPECT_EQ(band.Snapshot(), before);
    }
  }
}

// The hatch phase follows device coordinates, so a figure split over two bands
// at a row that is not a multiple of 8 gives the same pixels as one band.
TEST(Spans, HatchSplitAcrossBandsMatchesOneBand) {
  for (WORD dpi : {WORD{360}, WORD{720}}) {
    // 13 mod 8 is 5, so the lower band has to start in the middle of the hatch. A phase counted
    // from each band's own top would restart at row 13.
    const int width = 40, height = 30, split = 13;
    auto draw = [&](TestBand& band) {
      BrsPhysBrush hatch = RealizeBrush(band.handle(), BS_HATCHED, 0x0000FF, HS_FDIAGONAL, 0);
      DRAWMODE mode = Mode(R2_COPYPEN, TRANSPARENT);
      band.SetOrigin(3, 5);
      Points rows;
      // The origin (3, 5) turns top row -2 into device row 3, so the last three of the 30 rows
      // fall below the picture and are cut.
      rows.i16(-2);
      for (int y = 0; y < height; ++y) rows.i16(y / 2).i16(width - y);
      Output(band, OS_BRSROWSPANS, height, rows, &hatch, &mode);
    };
    TestBand whole(24, width, height, {0, 0, width, height}, dpi);
    draw(whole);
    TestBand top(24, width, split, {0, 0, width, split}, dpi);
    TestBand bottom(24, width, height - split, {0, split, width, height}, dpi);
    draw(top);
    draw(bottom);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        ASSERT_EQ(whole.Pixel(x, y), y < split ? top.Pixel(x, y) : bottom.Pixel(x, y)) << x << "," << y;
  }
}

TEST(Spans, HollowBrushDrawsNothingAndAMissingDrawModeKeepsTheLastBrush) {
  TestBand band(24, 8, 2);
  BrsPhysBrush hollow = RealizeBrush(band.handle(), BS_HOLLOW, 0);
  BrsPhysBrush black = RealizeBrush(band.handle(), BS_SOLID, 0);
  DRAWMODE mode = Mode();
  Points scan;
  scan.i16(0).i16(0).i16(0).i16(8);
  EXPECT_EQ(Output(band, OS_SCANLINES, 2, scan, &hollow, &mode), 1);
  EXPECT_EQ(Output(band, 6, 2, scan, &hollow, &mode), 1);  // hollow wins over an unknown style
  EXPECT_EQ(Row(band, 0, 0, 8), "........");
  // Makes black the brush in force, which the call without a draw mode below depends on. The fill
  // in between changes pixels, not that state.
  EXPECT_EQ(Output(band, OS_SCANLINES, 2, scan, &black, &mode), 1);
  band.Fill(0xFF);
  EXPECT_EQ(Output(band, OS_SCANLINES, 2, scan, &hollow, nullptr), 1);  // black stays in force
  EXPECT_EQ(Row(band, 0, 0, 8), "########");
}

TEST(Spans, PenColourFillsWithoutABrush) {
  TestBand band(24, 4, 1);
  BrsPhysPen pen = RealizePen(band.handle(), 0x00112233);
  DRAWMODE mode = Mode();
  Points scan;
  scan.i16(0).i16(0).i16(0).i16(4);
  Output(band, OS_SCANLINES, 2, scan, nullptr, &mode, {-9, -9, 9, 9}, &pen);
  // 0x00112233 is blue 0x11, green 0x22, red 0x33, and the band stores blue first.
  EXPECT_EQ(band.Pixel(2, 0), (Bytes{0x11, 0x22, 0x33}));
}

// Point data is checked against its size: a record that runs past it draws
// nothing at all and reports failure.
TEST(Spans, RecordsBeyondTheirSizeDrawNothingAndFail) {
  struct Case {
    const char* name;
    INT style;
    INT count;
    Points points;
  };
  // Each case asks for more than it holds. Three row spans need 2 + 3 * 4 = 14 bytes against 10
  // given; three delta rows need two steps, so 4 bytes in the 8-bit form and 2 in the 4-bit form,
  // against 2 and 1.
  std::vector<Case> cases;
  cases.push_back({"scanlines", OS_SCANLINES, 3, Points().i16(0).i16(0).i16(0).i16(4)});
  cases.push_back({"polyscanline tail", OS_POLYSCANLINE, 2, Points().i16(2).i16(0).i16(1).i16(0).i16(4).i16(2)});
  cases.push_back({"polyscanline n", OS_POLYSCANLINE, 1, Points().i16(100).i16(0).i16(1).i16(0).i16(4).i16(100)});
  cases.push_back({"row lists", OS_BRSROWLISTS, 2, Points().i16(0).i16(2).i16(0).i16(4).i16(9)});
  cases.push_back({"row spans", OS_BRSROWSPANS, 3, Points().i16(0).i16(0).i16(4).i16(0).i16(4)});
  cases.push_back({"deltas 8", OS_BRSROWDELTAS8, 3, Points().i16(0).i16(0).i16(4).u8(0).u8(0)});
  cases.push_back({"deltas 4", OS_BRSROWDELTAS4, 3, Points().i16(0).i16(0).i16(4).u8(0)});
  cases.push_back({"no data", OS_BRSROWSPANS, 1, Points()});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestBand band(8, 8, 2);
    BrsPhysBrush black = RealizeBrush(band.handle(), BS_SOLID, 0);
    DRAWMODE mode = Mode();
    EXPECT_EQ(Output(band, c.style, c.count, c.points, &black, &mode), 0);
    // The row span and polyscanline tail cases begin with data that would paint row 0, so a blank
    // row shows that the size is checked before any drawing.
    EXPECT_EQ(Row(band, 0, 0, 8), "........");
    EXPECT_EQ(Row(band, 1, 0, 8), "........");
  }
}

// With a draw mode the call writes and answers 0; with a null draw mode it reads and answers the
// colour.
TEST(Pixels, WriteAndReadBackInBandOrder) {
  TestBand band(24, 4, 2);
  DRAWMODE mode = Mode();
  RECT clip{0, 0, 4, 2};
  EXPECT_EQ(BRSPixel(band.handle(), 1, 1, 0x00336699, &mode, &clip), 0);
  EXPECT_EQ(band.Pixel(1, 1), (Bytes{0x33, 0x66, 0x99}));
  EXPECT_EQ(BRSPixel(band.handle(), 1, 1, 0, nullptr, &clip), 0x00336699);
  DRAWMODE xorMode = Mode(R2_XORPEN);
  BRSPixel(band.handle(), 1, 1, 0x00FFFFFF, &xorMode, &clip);
  EXPECT_EQ(BRSPixel(band.handle(), 1, 1, 0, nullptr, &clip), 0x00CC9966);

  TestBand gray(8, 4, 2);
  // The grey band stores the low byte of the colour, 0xC8 = 200, and a read repeats it in all
  // three channels.
  BRSPixel(gray.handle(), 2, 0, 0x000000C8, &mode, &clip);
  EXPECT_EQ(gray.Pixel(2, 0)[0], 200);
  EXPECT_EQ(BRSPixel(gray.handle(), 2, 0, 0, nullptr, &clip), 0x00C8C8C8);
}

TEST(Pixels, OutsideTheBandOrTheClipNothingHappens) {
  TestBand band(24, 4, 2);
  band.Fill(0x00);
  DRAWMODE mode = Mode();
  RECT clip{0, 0, 3, 2};
  // The last point, column 3, lies in the band and is ruled out by the clip alone.
  for (auto [x, y] : {std::pair{4, 0}, {-1, 0}, {0, 2}, {3, 0}}) {
    EXPECT_EQ(BRSPixel(band.handle(), x, y, 0xFFFFFF, &mode, &clip), 0);
    EXPECT_EQ(BRSPixel(band.handle(), x, y, 0, nullptr, &clip), 0);
  }
  auto bytes = band.Snapshot();
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(BRSPixel(band.handle(), 0x7FFFFFFF, 0x7FFFFFFF, 0xFFFFFF, &mode, &clip), 0);
}

TEST(Pixels, PolyPixelPaintsTheInclusiveRectangle) {
  TestBand band(8, 8, 8);
  DRAWMODE mode = Mode();
  RECT clip{0, 0, 8, 8};
  // The corners come in reverse order, and both belong to the rectangle: columns 3 to 5, rows 4
  // and 5.
  EXPECT_EQ(BRSPolyPixel(band.handle(), 5, 5, 3, 4, 0, &mode, &clip), 0);
  for (int y = 0; y < 8; ++y) {
    std::string expected;
    for (int x = 0; x < 8; ++x) expected += (x >= 3 && x <= 5 && y >= 4 && y <= 5) ? '#' : '.';
    EXPECT_EQ(Row(band, y, 0, 8), expected);
  }
  // A huge rectangle costs no more than its visible part.
  EXPECT_EQ(BRSPolyPixel(band.handle(), -0x7FFFFFFF, -0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0, &mode, &clip), 0);
  EXPECT_EQ(Row(band, 7, 0, 8), "########");
}

}  // namespace
}  // namespace bandrast::testing
