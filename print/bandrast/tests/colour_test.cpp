// Colours, pen and brush realization and the prepared brush.
#include "device/raster_device.h"
#include "test_support.h"

namespace bandrast::testing {
namespace {

// The gray device repeats its level in all three bytes and drops the high byte: red gives 30 * 255
// / 100 = 76, so 0x4C4C4C. The 24-bit device returns the colour unchanged, high byte included. The
// output pointer is optional, and the return value is the same without it.
TEST(Colour, ColorInfoGivesTheDevicesPhysicalColour) {
  struct Case {
    WORD depth;
    COLORREF colour;
    DWORD physical;
  };
  const Case cases[] = {
      {8, 0x000000FF, 0x4C4C4C}, {8, 0x0000FF00, 0x969696}, {8, 0x00FF0000, 0x1C1C1C},
      {8, 0x01FFFFFF, 0xFFFFFF}, {24, 0x01FFFFFF, 0x01FFFFFF}, {24, 0x00336699, 0x00336699},
  };
  for (const Case& c : cases) {
    TestBand band(c.depth, 4, 1);
    DWORD out = 0;
    EXPECT_EQ(BRSColorInfo(band.handle(), c.colour, &out), c.physical) << std::hex << c.colour;
    EXPECT_EQ(out, c.physical);
    EXPECT_EQ(BRSColorInfo(band.handle(), c.colour, nullptr), c.physical);
  }
}

// With no output buffer the call reports the bytes needed, 10 for a pen and 268 for a brush. With
// one it realizes the object: 0x8002 for a solid brush, 0x8000 for the other supported ones and 0
// for an unknown style. Kinds -1 and -2 give 0x8000 in either form.
TEST(Colour, RealizeObjectSizesAndResultsByKind) {
  TestBand band(24, 4, 1);
  BrsHandle* h = band.handle();
  std::uint8_t pattern[8 * 3 * 8] = {};
  BITMAP bitmap{0, 8, 8, 24, 1, 24, pattern};
  struct Case {
    INT kind;
    WORD style;
    ULONG_PTR colour;
    bool output;
    LONG result;
  };
  const Case cases[] = {
      {OBJ_PEN, 0, 0, false, 10},
      {OBJ_BRUSH, 0, 0, false, 268},
      {0x10000 | OBJ_BRUSH, 0, 0, false, 268},  // only the low 16 bits count
      {3, 0, 0, false, 0},
      {0, 0, 0, true, 0},
      {-1, 0, 0, true, 0x8000},
      {-2, 0, 0, false, 0x8000},
      {OBJ_PEN, 2, 0x123456, true, 0x8000},
      {OBJ_BRUSH, BS_SOLID, 0x123456, true, 0x8002},
      {OBJ_BRUSH, BS_HOLLOW, 0, true, 0x8000},
      {OBJ_BRUSH, BS_HATCHED, 0, true, 0x8000},
      {OBJ_BRUSH, BS_PATTERN, reinterpret_cast<ULONG_PTR>(&bitmap), true, 0x8000},
      {OBJ_BRUSH, 7, 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " style " << c.style);
    std::uint8_t out[268];
    LOGPEN pen{c.style, 3, 4, static_cast<DWORD>(c.colour)};
    LOGBRUSH brush{c.style, c.colour, HS_CROSS, 0};
    // Picks the input by the low 16 bits of the kind, the same part the call itself goes by. Kinds
    // that are neither pen nor brush simply get the brush record.
    const void* input = (c.kind & 0xFFFF) == OBJ_PEN ? static_cast<const void*>(&pen) : &brush;
    EXPECT_EQ(BRSRealizeObject(h, c.kind, input, c.output ? out : nullptr, nullptr), c.result);
  }
}

// Style 2 becomes 0 while 5 is kept. Widths pass through as signed values, so -3 stays -3, and the
// colour is already the device's gray level.
TEST(Colour, PenRealizationKeepsOnlySolidOrNull) {
  TestBand band(8, 4, 1);
  for (WORD style : {WORD{0}, WORD{2}, WORD{5}}) {
    LOGPEN logical{style, 7, -3, 0x000000FF};
    BrsPhysPen pen{};
    ASSERT_EQ(BRSRealizeObject(band.handle(), OBJ_PEN, &logical, &pen, nullptr), 0x8000);
    EXPECT_EQ(pen.style, style == 5 ? 5 : 0);
    EXPECT_EQ(pen.widthX, 7);
    EXPECT_EQ(pen.widthY, -3);
    // EXPECT_EQ binds its arguments to references; the copy gives it an ordinary DWORD rather than
    // a member of the pen record.
    const DWORD colour = pen.colour;
    EXPECT_EQ(colour, 0x4C4C4Cu);
  }
}

// Both bytes of the scale hold the same factor, which in these cases equals dpi / 720 + 1 in whole
// numbers: 719 gives 1, 720 gives 2 and 1440 gives 3. The pairs sit on either side of each step.
TEST(Colour, BrushScaleFollowsTheSourceResolution) {
  for (auto [dpi, scale] : {std::pair{360, 0x0101}, {719, 0x0101}, {720, 0x0202}, {1439, 0x0202}, {1440, 0x0303}}) {
    TestBand band(24, 4, 1, {0, 0, 0, 0}, static_cast<WORD>(dpi));
    EXPECT_EQ(RealizeBrush(band.handle(), BS_SOLID, 0).scale, scale) << dpi;
  }
}

// Draws a hatch over a red band and returns which pixels kept red.
std::vector<std::string> HatchPicture(WORD dpi, SHORT bkMode, int size) {
  // The band is first painted red, so a pixel the hatch leaves alone differs from both the black
  // lines and the green background. In the result # is a line, g the background, r an untouched
  // pixel and ? any other colour.
  TestBand band(24, size, size, {0, 0, 0, 0}, dpi);
  DRAWMODE red = Mode(R2_COPYPEN);
  BrsPhysBrush redBrush = RealizeBrush(band.handle(), BS_SOLID, 0x0000FF);
  RECT clip{0, 0, 0, 0};
  BRSDevBitBlt(band.handle(), 0, 0, nullptr, 0, 0, size, size, PATCOPY, &redBrush, &red, &clip);
  BrsPhysBrush hatch = RealizeBrush(band.handle(), BS_HATCHED, 0x000000, HS_CROSS);
  DRAWMODE mode = Mode(R2_COPYPEN, bkMode, 0x00FF00);
  Points rows;
  rows.i16(0);
  // Every row gets one span from 0 to size, so the hatch is offered to each pixel of the band.
  for (int y = 0; y < size; ++y) rows.i16(0).i16(size);
  EXPECT_EQ(Output(band, OS_BRSROWSPANS, size, rows, &hatch, &mode), 1);
  std::vector<std::string> picture;
  for (int y = 0; y < size; ++y) {
    std::string line;
    for (int x = 0; x < size; ++x) {
      auto p = band.Pixel(x, y);
      line += p == std::vector<std::uint8_t>{0, 0, 0}        ? '#'
              : p == std::vector<std::uint8_t>{0, 0, 0xFF}   ? 'r'
              : p == std::vector<std::uint8_t>{0, 0xFF, 0}   ? 'g'
                                                             : '?';
    }
    picture.push_back(line);
  }
  return picture;
}

TEST(Colour, CrossHatchScalesByWholeCells) {
  // At 720 dpi the cells are 2 x 2, at 1440 dpi 3 x 3 (a 24 x 24 pattern).
  for (auto [dpi, scale] : {std::pair{360, 1}, {720, 2}, {1440, 3}, {2880, 5}}) {
    SCOPED_TRACE(dpi);
    // Two whole pattern tiles plus 3 pixels, so the repeat is checked as well. At 720 dpi the size
    // is 35, with lines on rows and columns 0, 1, 16, 17, 32 and 33.
    const int size = 8 * scale * 2 + 3;
    auto picture = HatchPicture(static_cast<WORD>(dpi), TRANSPARENT, size);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        bool line = (y % (8 * scale)) < scale || (x % (8 * scale)) < scale;
        ASSERT_EQ(picture[y][x], line ? '#' : 'r') << "at " << x << "," << y;
      }
  }
}

// The same hatch under OPAQUE fills the gaps with the draw mode's background colour, green here.
// Row 0 is all line; row 1 has only the line's first column.
TEST(Colour, OpaqueHatchPaintsTheBackgroundInTheDrawModeColour) {
  auto picture = HatchPicture(360, OPAQUE, 8);
  EXPECT_EQ(picture[0], "########");
  EXPECT_EQ(picture[1], "#ggggggg");
}

TEST(Colour, PreparedCrossHatchAt720DpiIs16By16) {
  TestBand band(24, 4, 4, {0, 0, 0, 0}, 720);
  BrsPhysBrush hatch = RealizeBrush(band.handle(), BS_HATCHED, 0x000000, HS_CROSS);
  DRAWMODE mode = Mode(R2_COPYPEN, TRANSPARENT);
  Points none;
  // A begin call without points is enough to prepare the brush, which can then be read from the
  // device although nothing has been drawn.
  Output(band, OS_BEGINNSCAN, 0, none, &hatch, &mode);
  auto* device = dynamic_cast<BrsRasterDevice*>(band.device());
  ASSERT_NE(device, nullptr);
  const BrsPreparedBrush& prepared = device->prepared_brush();
  // The size checks stop the test on failure, because the loops below index the mask up to row and
  // column 15.
  ASSERT_EQ(prepared.width(), 16);
  ASSERT_EQ(prepared.height(), 16);
  EXPECT_EQ(prepared.kind(), BrsPreparedBrush::kHatched);
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) EXPECT_EQ(prepared.mask(r, c) != 0, r < 2 || c < 2) << r << "," << c;
}

TEST(Colour, MonochromePatternMapsItsBitsToTheDrawModeColours) {
  TestBand band(24, 8, 8);
  std::uint8_t rows[8 * 2];
  // Even rows are 0xF0 and odd rows 0x78, so the set bits move one column to the right on every
  // other row and a mix-up of rows shows. The second byte only pads the row to 16 bits.
  for (int r = 0; r < 8; ++r) rows[2 * r] = static_cast<std::uint8_t>(0xF0 >> (r % 2)), rows[2 * r + 1] = 0;
  BITMAP bitmap{0, 8, 8, 2, 1, 1, rows};
  BrsPhysBrush brush = RealizeBrush(band.handle(), BS_PATTERN, reinterpret_cast<ULONG_PTR>(&bitmap));
  EXPECT_EQ(brush.patternBits, 1);
  EXPECT_EQ(brush.colour, 0u);
  DRAWMODE mode = Mode(R2_COPYPEN, OPAQUE, 0xFFFFFF, 0x000000);
  RECT clip{0, 0, 0, 0};
  // 0x80 is neither of the two colours, so the check also proves that the 0 bits were painted and
  // not left out.
  band.Fill(0x80);
  BRSDevBitBlt(band.handle(), 0, 0, nullptr, 0, 0, 8, 8, PATCOPY, &brush, &mode, &clip);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      bool one = (rows[2 * y] >> (7 - x)) & 1;
      EXPECT_EQ(band.Pixel(x, y)[0], one ? 0xFF : 0x00) << x << "," << y;
    }
}

// On the gray device pattern and hatch colours become gray levels, never
// their blue byte.
TEST(Colour, GrayDeviceConvertsPatternAndHatchColours) {
  TestBand band(8, 8, 8);
  std::uint8_t red[8 * 24];
  // Pattern pixels are stored red first. Pure red must give 76; taking the blue byte would give 0.
  for (int i = 0; i < 8 * 8; ++i) red[3 * i] = 0xFF, red[3 * i + 1] = 0, red[3 * i + 2] = 0;
  BITMAP bitmap{0, 8, 8, 24, 1, 24, red};
  BrsPhysBrush pattern = RealizeBrush(band.handle(), BS_PATTERN, reinterpret_cast<ULONG_PTR>(&bitmap));
  DRAWMODE mode = Mode(R2_COPYPEN, TRANSPARENT);
  RECT clip{0, 0, 0, 0};
  BRSDevBitBlt(band.handle(), 0, 0, nullptr, 0, 0, 8, 8, PATCOPY, &pattern, &mode, &clip);
  EXPECT_EQ(band.Pixel(3, 3)[0], 76);

  // A blit paints the gaps of the hatch with the brush's own background colour even though the
  // draw mode is TRANSPARENT, in contrast to the span output above, which leaves them untouched.
  BrsPhysBrush hatch = RealizeBrush(band.handle(), BS_HATCHED, 0x0000FF00, HS_HORIZONTAL, 0x000000FF);
  BRSDevBitBlt(band.handle(), 0, 0, nullptr, 0, 0, 8, 8, PATCOPY, &hatch, &mode, &clip);
  EXPECT_EQ(band.Pixel(3, 0)[0], 150);  // line: green
  EXPECT_EQ(band.Pixel(3, 1)[0], 76);   // background: red
}

TEST(Colour, BrokenPatternBrushesAreRefused) {
  TestBand band(24, 8, 8);
  // Shorter than the 8 rows of 24 bytes a full pattern needs, so the refusals have to come from
  // the bitmap's header: too narrow, too few bytes per row, or no bits. A null bitmap is refused
  // as well.
  std::uint8_t pixels[64] = {};
  const BITMAP small{0, 4, 8, 24, 1, 24, pixels};
  const BITMAP narrowRows{0, 8, 8, 4, 1, 24, pixels};
  const BITMAP noBits{0, 8, 8, 24, 1, 24, nullptr};
  for (const BITMAP* bitmap : {&small, &narrowRows, &noBits, static_cast<const BITMAP*>(nullptr)}) {
    LOGBRUSH logical{BS_PATTERN, reinterpret_cast<ULONG_PTR>(bitmap), 0, 0};
    BrsPhysBrush brush{};
    EXPECT_EQ(BRSRealizeObject(band.handle(), OBJ_BRUSH, &logical, &brush, nullptr), 0);
  }
  // Hatch styles run from 0 to 5, so 6 is the first value out of range.
  LOGBRUSH badHatch{BS_HATCHED, 0, 6, 0};
  BrsPhysBrush brush{};
  EXPECT_EQ(BRSRealizeObject(band.handle(), OBJ_BRUSH, &badHatch, &brush, nullptr), 0);
}

}  // namespace
}  // namespace bandrast::testing
