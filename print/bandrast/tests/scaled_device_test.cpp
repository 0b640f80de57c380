// The resampling device: at equal resolutions it draws a mixed page byte for
// byte as the 24-bit device; at 720 to 120 dpi each drawing regime samples or
// maps as it should; depth 0 writes gray; the two axes scale separately.
#include <random>

#include "drawfix/dib_builders.h"
#include "drawfix/font_builder.h"
#include "test_support.h"

namespace bandrast::testing {

using drawfix::Colour;
using drawfix::DibFixture;
using drawfix::FontSpec;
using drawfix::InfoHeader;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reaches far beyond each band used here, so it never cuts a drawing.
constexpr RECT kWide{-30000, -30000, 30000, 30000};

// A 24-bit buffer with guard bytes and a resampling device over it.
class ScaledBand {
 public:
  ScaledBand(WORD depth, LONG width, LONG height, WORD sourceDpi, WORD targetDpi, RECT band = {0, 0, 0, 0},
             const BrsVerticalResolution* vertical = nullptr)
      : width_(width), height_(height) {
    // Three bytes per pixel whatever the depth argument, since depth 0 also writes gray as three
    // equal bytes. Rows are padded to 4 bytes, so a width of 1 gives a stride of 4.
    stride_ = (width * 3 + 3) & ~3;
    storage_.assign(2 * kGuard + static_cast<std::size_t>(stride_) * height, kGuardByte);
    // A rectangle whose right and bottom are both 0 stands for the whole buffer, starting at (0,
    // 0).
    if (band.right == 0 && band.bottom == 0) band = {0, 0, width, height};
    band_ = band;
    BrsSurfaceDesc desc{BRS_TYPE_SCALED, depth, sourceDpi, width, height, targetDpi};
    const RECT zero{0, 0, 0, 0};
    handle_ = BRSEnable(&desc, &zero, bits(), nullptr, vertical);
    // The clear gives each test a white start. The band rectangle follows as a separate call
    // because the device was enabled with an empty one.
    BRSControl(handle_, BRS_CLEARBAND, nullptr, nullptr);
    BRSControl(handle_, BRS_SETBANDRECT, &band_, nullptr);
  }
  // The body runs before the members are destroyed, so the device is gone before its buffer is
  // freed.
  ~ScaledBand() { BRSDisable(handle_); }
  BrsHandle* handle() const { return handle_; }
  std::uint8_t* bits() { return storage_.data() + kGuard; }
  Bytes Snapshot() { return {bits(), bits() + static_cast<std::size_t>(stride_) * height_}; }
  Bytes Pixel(long x, long y) {
    // Takes page positions in target pixels, not source units, and subtracts the band's corner:
    // with a band starting at (2, 0), pixel (2, 0) is the first in the buffer. There is no range
    // check, so callers must stay inside the band.
    const std::uint8_t* p = bits() + (y - band_.top) * stride_ + (x - band_.left) * 3;
    return {p, p + 3};
  }
  void SetOrigin(LONG x, LONG y) {
    LONG xy[2] = {x, y};
    BRSControl(handle_, BRS_SETORIGIN, xy, nullptr);
  }
  bool GuardsIntact() const {
    for (std::size_t i = 0; i < kGuard; ++i)
      if (storage_[i] != kGuardByte || storage_[storage_.size() - 1 - i] != kGuardByte) return false;
    return true;
  }
  // Target rows as text: '#' black, '.' white, 'o' anything else.
  std::string Row(long y) {
    std::string s;
    // Starts at the band's left edge, so the text has one character per buffer column wherever the
    // band lies on the page.
    for (long x = band_.left; x < band_.left + width_; ++x) {
      const Bytes p = Pixel(x, y);
      s += p == Bytes{0, 0, 0} ? '#' : p == Bytes{0xFF, 0xFF, 0xFF} ? '.' : 'o';
    }
    return s;
  }

 private:
  LONG width_, height_, stride_;
  RECT band_{};
  std::vector<std::uint8_t> storage_;
  BrsHandle* handle_ = nullptr;
};

// One page of every kind of drawing, replayed on any device handle.
void DrawMixedPage(BrsHandle* h) {
  // The nonzero origin, with a negative part, shifts all that follows, so an error in applying it
  // shows as a difference between the devices. The steps overlap on purpose of the result: later
  // ones combine with earlier pixels, so their order is part of the picture.
  LONG origin[2] = {3, -2};
  BRSControl(h, BRS_SETORIGIN, origin, nullptr);
  DRAWMODE copy = Mode(), xorMode = Mode(R2_XORPEN), mask = Mode(R2_MASKPEN);
  LOGBRUSH solidLogical{BS_SOLID, 0x00336699, 0, 0}, hatchLogical{BS_HATCHED, 0x000000FF, HS_DIAGCROSS, 0x00FFFF00};
  BrsPhysBrush solid{}, hatch{};
  // Brushes are realized on the handle that will draw with them, so the page covers realization on
  // each device as well as drawing.
  BRSRealizeObject(h, OBJ_BRUSH, &solidLogical, &solid, nullptr);
  BRSRealizeObject(h, OBJ_BRUSH, &hatchLogical, &hatch, nullptr);
  const RECT clip{0, 2, 40, 30};
  BRSDevBitBlt(h, 1, 3, nullptr, 0, 0, 20, 9, PATCOPY, &solid, &copy, &clip);
  BRSDevBitBlt(h, 8, 5, nullptr, 0, 0, 25, 14, PATCOPY, &hatch, &copy, &clip);
  // Blits of a 24-bit and a monochrome source.
  Bytes rgb(9 * 3 * 6);
  // The fixed seed makes both replays use identical source pixels, without which the byte
  // comparison would mean nothing.
  std::mt19937 random(3);
  for (auto& b : rgb) b = static_cast<std::uint8_t>(random());
  const BITMAP colourSource{0, 9, 6, 27, 1, 24, rgb.data()};
  const Bytes mono = {0xA5, 0x00, 0x3C, 0x00, 0xFF, 0x00, 0x81, 0x00};
  const BITMAP monoSource{0, 8, 4, 2, 1, 1, mono.data()};
  BRSDevBitBlt(h, 2, 14, &colourSource, 1, 1, 8, 5, SRCCOPY, nullptr, &copy, &clip);
  BRSDevBitBlt(h, 12, 2, &colourSource, 0, 0, 9, 6, SRCINVERT, &solid, &copy, &kWide);
  // Operation index 0xB8 keeps the destination where the source bit is 1 and takes the brush where
  // it is 0, so the result depends on all three inputs.
  BRSDevBitBlt(h, 20, 18, &monoSource, 0, 0, 8, 4, 0x00B8074A, &hatch, &copy, &clip);
  // Scan lines of every style.
  Points scan, poly, lists, spans, deltas8, deltas4;
  // The first point carries the row, 20, and the other two are the spans [1, 9) and [12, 30).
  scan.i16(0).i16(20).i16(1).i16(9).i16(12).i16(30);
  poly.i16(4).i16(22).i16(26).i16(0).i16(5).i16(15).i16(19).i16(0);
  // Starts at row 8, then gives each row a count of edges and the edges: [30, 35) on row 8, and
  // [2, 4) and [6, 9) on row 9.
  lists.i16(8).i16(2).i16(30).i16(35).i16(4).i16(2).i16(4).i16(6).i16(9);
  spans.i16(10).i16(25).i16(38).i16(26).i16(39);
  // Both delta forms give the start row and the first span in full. Each later row then takes two
  // signed bytes here and a single byte in the form below.
  deltas8.i16(12).i16(20).i16(24).u8(1).u8(static_cast<std::uint8_t>(-1)).u8(2).u8(3);
  deltas4.i16(15).i16(28).i16(34).u8(0x1F).u8(0x2E);
  BRSOutput(h, OS_SCANLINES, 3, scan.data(), nullptr, &solid, &xorMode, &clip, scan.size());
  BRSOutput(h, OS_POLYSCANLINE, 1, poly.data(), nullptr, &hatch, &copy, &clip, poly.size());
  BRSOutput(h, OS_BRSROWLISTS, 2, lists.data(), nullptr, &solid, &mask, &clip, lists.size());
  BRSOutput(h, OS_BRSROWSPANS, 2, spans.data(), nullptr, &hatch, &xorMode, &clip, spans.size());
  BRSOutput(h, OS_BRSROWDELTAS8, 3, deltas8.data(), nullptr, &solid, &copy, &clip, deltas8.size());
  BRSOutput(h, OS_BRSROWDELTAS4, 3, deltas4.data(), nullptr, &hatch, &xorMode, &clip, deltas4.size());
  // Pixels.
  BRSPixel(h, 5, 25, 0x00112233, &copy, &clip);
  BRSPolyPixel(h, 30, 20, 33, 22, 0x00FF00FF, &xorMode, &clip);
  // Text, opaque and transparent.
  FontSpec spec;
  spec.pixWidth = 5;
  spec.pixHeight = 4;
  spec.width = [](unsigned) { return 5u; };
  // The ink pattern shifts with the glyph, so neighbouring letters differ and a wrong glyph would
  // be noticed.
  spec.ink = [](unsigned e, unsigned c, unsigned r) { return (c + r + e) % 3 == 0; };
  const auto font = spec.Build();
  DRAWMODE opaque = Mode(R2_COPYPEN, OPAQUE, 0x00CCCCCC, 0x00000080);
  DRAWMODE transparent = Mode(R2_COPYPEN, TRANSPARENT, 0, 0x00008000);
  const RECT box{0, 21, 14, 27};
  BRSDevExtTextOut(h, 1, 22, &clip, "ABC", 3, font.data(), 6, &opaque, nullptr, nullptr, &box,
                   ETO_OPAQUE | ETO_CLIPPED, font.size());
  BRSDevExtTextOut(h, 16, 8, &clip, "CAB", 3, font.data(), 6, &transparent, nullptr, nullptr, nullptr, 0,
                   font.size());
  // Bitmaps: stretched copy, a non-copy operation and rows.
  DibFixture dib;
  dib.info = InfoHeader(5, 4, 8, BI_RGB,
                        {Colour(255, 0, 0), Colour(0, 255, 0), Colour(0, 0, 255), Colour(10, 20, 30)});
  // Four rows of five palette indexes, each padded to 8 bytes. All indexes are below 4, the number
  // of colours given.
  dib.bits = {0, 1, 2, 3, 0, 0, 0, 0, 3, 2, 1, 0, 1, 0, 0, 0, 2, 2, 0, 0, 3, 0, 0, 0, 1, 3, 0, 2, 2, 0, 0, 0};
  const auto* info = reinterpret_cast<const BITMAPINFO*>(dib.info.data());
  BRSStretchDIBits(h, 0, 26, 4, 9, 11, 0, 0, 5, 4, dib.bits.data(), info, nullptr, SRCCOPY, nullptr, &copy, &clip,
                   dib.info.size(), dib.bits.size());
  // The negative width asks for a mirrored copy running left from 30, and SRCAND makes the result
  // depend on what is already there.
  BRSStretchDIBits(h, 0, 30, 14, -6, 7, 1, 0, 4, 3, dib.bits.data(), info, nullptr, SRCAND, nullptr, &copy, &clip,
                   dib.info.size(), dib.bits.size());
  BRSDevSetDIBitsToDevice(h, 34, 3, 1, 2, &clip, &copy, dib.bits.data(), info, nullptr, dib.info.size(),
                          dib.bits.size());
}

TEST(ScaledDevice, AtEqualResolutionsAMixedPageMatchesTheColourDevice) {
  // Two bands of the page, one of them not at the sheet's left edge.
  for (RECT band : {RECT{0, 0, 44, 16}, RECT{2, 16, 46, 32}}) {
    SCOPED_TRACE(band.top);
    // At 360 to 360 each unit is sampled by exactly one pixel, so the resampling paths have to
    // reduce to the direct ones.
    ScaledBand scaled(24, 44, 16, 360, 360, band);
    TestBand direct(24, 44, 16, band, 360);
    DrawMixedPage(scaled.handle());
    DrawMixedPage(direct.handle());
    EXPECT_EQ(scaled.Snapshot(), direct.Snapshot());
    // Two untouched white bands would also compare equal, so this proves that the page left marks
    // in the band.
    EXPECT_NE(direct.Snapshot(), Bytes(direct.size(), 0xFF));
    EXPECT_TRUE(scaled.GuardsIntact());
  }
}

TEST(ScaledDevice, BlitsSampleTheBandRelativeUnits) {
  ScaledBand band(24, 4, 3, 720, 120);
  const BrsPhysBrush black = RealizeBrush(band.handle(), BS_SOLID, 0);
  DRAWMODE mode = Mode();
  // The blit covers unit 3 alone, between the sample units 0 and 6. It still returns 1: drawing
  // nothing is not a failure.
  EXPECT_EQ(BRSDevBitBlt(band.handle(), 3, 0, nullptr, 0, 0, 1, 12, PATCOPY, &black, &mode, &kWide), 1);
  EXPECT_EQ(band.Row(0), "....") << "unit 3 is not a sample unit";
  // Unit 6 is the sample of column 1. Twelve units down contain the samples 0 and 6, hence rows 0
  // and 1 and not row 2.
  EXPECT_EQ(BRSDevBitBlt(band.handle(), 6, 0, nullptr, 0, 0, 1, 12, PATCOPY, &black, &mode, &kWide), 1);
  EXPECT_EQ(band.Row(0), ".#..");
  EXPECT_EQ(band.Row(1), ".#..");
  EXPECT_EQ(band.Row(2), "....");
  // A 12 x 12 source: target pixel (c, r) shows source pixel (6c, 6r).
  Bytes rgb(12 * 3 * 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) {
      // Each source pixel stores its own coordinates, so a target pixel tells which source pixel
      // it came from.
      rgb[(y * 12 + x) * 3] = static_cast<std::uint8_t>(x);
      rgb[(y * 12 + x) * 3 + 1] = static_cast<std::uint8_t>(y);
      rgb[(y * 12 + x) * 3 + 2] = 7;
    }
  const BITMAP source{0, 12, 12, 36, 1, 24, rgb.data()};
  EXPECT_EQ(BRSDevBitBlt(band.handle(), 0, 0, &source, 0, 0, 12, 12, SRCCOPY, nullptr, &mode, &kWide), 1);
  EXPECT_EQ(band.Pixel(0, 0), (Bytes{7, 0, 0}));
  // The three bytes arrive in reverse order: source pixel (6, 0) holds 6, 0, 7 and is stored as 7,
  // 0, 6.
  EXPECT_EQ(band.Pixel(1, 0), (Bytes{7, 0, 6}));
  EXPECT_EQ(band.Pixel(0, 1), (Bytes{7, 6, 0}));
  EXPECT_EQ(band.Pixel(1, 1), (Bytes{7, 6, 6}));
  EXPECT_EQ(band.Pixel(2, 0), (Bytes{0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(BRSDevBitBlt(band.handle(), 0, 0, nullptr, 0, 0, 99, 99, 0x00AA0029, &black, &mode, &kWide), 1);
  EXPECT_EQ(band.Pixel(1, 1), (Bytes{7, 6, 6})) << "index 0xAA draws nothing";
}

TEST(ScaledDevice, ScanLinesMapRowsAndColumns) {
  struct Case {
    const char* name;
    int style;
    Points points;
    int count;
    std::vector<std::string> rows;
  };
  Points empty, first, lists, deltas4;
  // Row 0 with the span [6, 7). Both ends are mapped: 7 / 6 rounds to 1, the same as 6 / 6, which
  // leaves no pixel.
  empty.i16(0).i16(0).i16(6).i16(7);
  first.i16(0).i16(0).i16(0).i16(6);
  // Seven rows 0..6 over [0, 12): target row 0 gets rows 0-2, row 1 rows 3-6.
  lists.i16(0);
  for (int i = 0; i < 7; ++i) lists.i16(2).i16(0).i16(12);
  // Zero deltas repeat the span [0, 12) on rows 0 to 6. Only rows 0 and 6 are sample rows, so each
  // target row is toggled once and both turn black.
  deltas4.i16(0).i16(0).i16(12);
  for (int i = 0; i < 6; ++i) deltas4.u8(0);
  // For the list style, three toggles leave row 0 black and four bring row 1 back to white. The
  // two styles thus differ in the second row for the same shape.
  Case cases[] = {
      {"span [6, 7) maps to the empty [1, 1)", OS_SCANLINES, empty, 2, {"....", "...."}},
      {"span [0, 6) fills column 0", OS_SCANLINES, first, 2, {"#...", "...."}},
      {"mapped rows toggle once per source row", OS_BRSROWLISTS, lists, 7, {"##..", "...."}},
      {"sampled rows toggle once per target row", OS_BRSROWDELTAS4, deltas4, 7, {"##..", "##.."}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScaledBand band(24, 4, 2, 720, 120);
    const BrsPhysBrush white = RealizeBrush(band.handle(), BS_SOLID, 0xFFFFFF);
    // XOR with a white brush inverts the pixel, so the final colour shows whether the number of
    // writes was odd or even. The scan line cases need only plain black.
    DRAWMODE mode = Mode(c.style == OS_SCANLINES ? R2_BLACK : R2_XORPEN);
    EXPECT_EQ(BRSOutput(band.handle(), c.style, c.count, c.points.data(), nullptr, &white, &mode, &kWide,
                        c.points.size()),
              1);
    for (int y = 0; y < 2; ++y) EXPECT_EQ(band.Row(y), c.rows[y]) << "row " << y;
  }
}

TEST(ScaledDevice, PixelsMapEveryPointAndDepthZeroWritesGray) {
  ScaledBand band(24, 4, 2, 720, 120);
  DRAWMODE copy = Mode();
  EXPECT_EQ(BRSPixel(band.handle(), 1, 0, 0x000000FF, &copy, &kWide), 0);
  // Units 1 and 2 are not sample units, yet both are drawn: they round to pixel 0, and the later
  // blue replaces the red.
  EXPECT_EQ(BRSPixel(band.handle(), 2, 0, 0x00FF0000, &copy, &kWide), 0);
  EXPECT_EQ(band.Pixel(0, 0), (Bytes{0xFF, 0, 0})) << "both points land on target (0, 0)";
  // Without a draw mode the call reads the pixel and returns its colour.
  EXPECT_EQ(BRSPixel(band.handle(), 2, 0, 0, nullptr, &kWide), 0x00FF0000);

  ScaledBand gray(0, 4, 2, 720, 120);
  // Red at full strength becomes gray 76, or 0x4C, in all three channels; the 24-bit device
  // returns the colour unchanged.
  EXPECT_EQ(BRSColorInfo(gray.handle(), 0x000000FF, nullptr), 0x004C4C4Cu);
  EXPECT_EQ(BRSColorInfo(band.handle(), 0x000000FF, nullptr), 0x000000FFu);
  BRSPixel(gray.handle(), 0, 0, 0x000000FF, &copy, &kWide);  // red, physical as given
  EXPECT_EQ(gray.Pixel(0, 0), (Bytes{76, 76, 76}));
}

TEST(ScaledDevice, BitmapsOnAGrayPreviewAndExtendedCodes) {
  DibFixture dib;
  dib.info = InfoHeader(2, 1, 24);
  dib.bits = {0, 0, 0xFF, 0xFF, 0, 0, 0, 0};  // red, blue
  const auto* info = reinterpret_cast<const BITMAPINFO*>(dib.info.data());
  ScaledBand gray(0, 4, 2, 720, 120);
  DRAWMODE mode = Mode();
  // Two source pixels over 12 units give 6 units each, exactly one target pixel, so red and blue
  // appear side by side as gray 76 and 28.
  EXPECT_EQ(BRSStretchDIBits(gray.handle(), 0, 0, 0, 12, 6, 0, 0, 2, 1, dib.bits.data(), info, nullptr, SRCCOPY,
                             nullptr, &mode, &kWide, dib.info.size(), dib.bits.size()),
            1);
  EXPECT_EQ(gray.Pixel(0, 0), (Bytes{76, 76, 76}));
  EXPECT_EQ(gray.Pixel(1, 0), (Bytes{28, 28, 28}));
  EXPECT_EQ(gray.Pixel(2, 0), (Bytes{0xFF, 0xFF, 0xFF}));
  const Bytes before = gray.Snapshot();
  // Bits 16 to 23 of this code are 0, the index of BLACKNESS, so dropping the top byte would paint
  // the band black. Instead the call succeeds and leaves the picture as it was.
  EXPECT_EQ(BRSStretchDIBits(gray.handle(), 0, 0, 0, 24, 12, 0, 0, 2, 1, dib.bits.data(), info, nullptr,
                             0x01000000, nullptr, &mode, &kWide, dib.info.size(), dib.bits.size()),
            1);
  EXPECT_EQ(gray.Snapshot(), before);
  const RECT none{0, 0, 0, 0};
  // For bitmaps an empty clip at zero gives 0, unlike DevBitBlt, which takes four zeros as no
  // clip.
  EXPECT_EQ(BRSStretchDIBits(gray.handle(), 0, 0, 0, 24, 12, 0, 0, 2, 1, dib.bits.data(), info, nullptr, SRCCOPY,
                             nullptr, &mode, &none, dib.info.size(), dib.bits.size()),
            0);
}

TEST(ScaledDevice, CopyRowsReachPastTheWidthInSourceUnits) {
  // At 720 to 100 dpi a one-pixel buffer whose band starts at pixel 2 spans
  // source units [14, 22): eight units, one more than the width's seven.
  ScaledBand band(24, 1, 1, 720, 100, RECT{2, 0, 3, 1});
  DibFixture dib;
  dib.info = InfoHeader(8, 1, 24);
  dib.bits.assign(24, 0);
  // The red byte numbers the columns from 10 to 17, so the result names the column that was
  // sampled.
  for (int i = 0; i < 8; ++i) dib.bits[3 * i + 2] = static_cast<std::uint8_t>(10 + i);
  DRAWMODE mode = Mode();
  // Pixel 2 samples unit 14, since 2 * 7.2 is 14.4. The image starts at that unit, so its first
  // column, 10, is expected.
  EXPECT_EQ(BRSStretchDIBits(band.handle(), 0, 14, 0, 8, 7, 0, 0, 8, 1, dib.bits.data(),
                             reinterpret_cast<const BITMAPINFO*>(dib.info.data()), nullptr, SRCCOPY, nullptr, &mode,
                             &kWide, dib.info.size(), dib.bits.size()),
            1);
  EXPECT_EQ(band.Pixel(2, 0), (Bytes{0, 0, 10}));
  EXPECT_TRUE(band.GuardsIntact());
}

TEST(ScaledDevice, OpaqueTextRowsOverwriteOnTheTargetRow) {
  // Glyph rows 0-2 land on target row 0 and rows 3-5 on row 1 at 720 to 120
  // dpi; the last of each shows, at the sampled columns 0 and 6.
  FontSpec spec;
  spec.pixWidth = 12;
  spec.pixHeight = 6;
  spec.width = [](unsigned) { return 12u; };
  // Row 5 inks the left half and the other rows the right half. Target row 0 ends with glyph row
  // 2, black in column 1; row 1 ends with glyph row 5, whose white background must erase the
  // column 1 ink of rows 3 and 4.
  spec.ink = [](unsigned, unsigned col, unsigned row) { return row == 5 ? col < 6 : col >= 6; };
  const auto font = spec.Build();
  ScaledBand band(24, 4, 2, 720, 120);
  DRAWMODE mode = Mode(R2_COPYPEN, OPAQUE, 0xFFFFFF, 0);
  EXPECT_EQ(BRSDevExtTextOut(band.handle(), 0, 0, &kWide, "A", 1, font.data(), 6, &mode, nullptr, nullptr, nullptr,
                             0, font.size()),
            12);
  EXPECT_EQ(band.Row(0), ".#..");
  EXPECT_EQ(band.Row(1), "#...");
}

TEST(ScaledDevice, HorizontalAndVerticalResolutionsScaleApart) {
  // A 1440 x 720 dpi sheet previewed at 120 dpi: 12 units per pixel across, 6 down.
  const BrsVerticalResolution vertical{720, 120};
  ScaledBand band(24, 4, 3, 1440, 120, RECT{0, 0, 0, 0}, &vertical);
  const BrsPhysBrush black = RealizeBrush(band.handle(), BS_SOLID, 0);
  DRAWMODE mode = Mode();
  EXPECT_EQ(BRSDevBitBlt(band.handle(), 0, 0, nullptr, 0, 0, 24, 12, PATCOPY, &black, &mode, &kWide), 1);
  EXPECT_EQ(band.Row(0), "##..");
  EXPECT_EQ(band.Row(1), "##..");
  EXPECT_EQ(band.Row(2), "....");
  Points scan;
  // Row 12 is 12 / 6 = 2 down, while [24, 48) becomes [2, 4) across. Using one ratio for both axes
  // would miss this spot.
  scan.i16(0).i16(12).i16(24).i16(48);
  EXPECT_EQ(BRSOutput(band.handle(), OS_SCANLINES, 2, scan.data(), nullptr, &black, &mode, &kWide, scan.size()), 1);
  EXPECT_EQ(band.Row(2), "..##");
}

TEST(ScaledDevice, AClipOfFourZerosIsJudgedAfterTheDrawingOffsetMovesIt) {
  // The device is a temporary that ends with this statement. The brush is a plain value and is
  // used afterwards with other handles.
  const BrsPhysBrush black = RealizeBrush(ScaledBand(24, 1, 1, 360, 360).handle(), BS_SOLID, 0);
  // Moved by the origin (1000, 510), the first clip becomes an empty rectangle at that point and
  // hides everything. The second becomes four zeros, which means no clipping, so the whole band is
  // painted.
  for (auto [clip, row] : {std::pair{RECT{0, 0, 0, 0}, "......"}, {RECT{-1000, -510, -1000, -510}, "######"}}) {
    SCOPED_TRACE(clip.left);
    ScaledBand band(24, 6, 2, 720, 720, RECT{1000, 510, 1006, 512});
    band.SetOrigin(1000, 510);
    DRAWMODE mode = Mode();
    EXPECT_EQ(BRSDevBitBlt(band.handle(), 0, 0, nullptr, 0, 0, 6, 2, PATCOPY, &black, &mode, &clip), 1);
    EXPECT_EQ(band.Row(510), row);
    EXPECT_EQ(band.Row(511), row);
  }
}

// Brushes realized by the resampling device keep the scale factor 1 whatever
// the resolutions, so a hatch repeats every 8 target pixels with lines one
// pixel wide.
TEST(ScaledDevice, BrushesHaveTheScaleFactorOneAtEveryResolution) {
  struct Case {
    WORD sourceDpi, targetDpi;
  };
  for (const Case c : {Case{360, 360}, Case{720, 720}, Case{1440, 720}, Case{1440, 1440}, Case{2880, 1440},
                       Case{2880, 2880}}) {
    SCOPED_TRACE(::testing::Message() << c.sourceDpi << " to " << c.targetDpi);
    ScaledBand band(24, 20, 20, c.sourceDpi, c.targetDpi);
    for (WORD style : {WORD{BS_SOLID}, WORD{BS_HATCHED}, WORD{BS_HOLLOW}})
      EXPECT_EQ(RealizeBrush(band.handle(), style, 0, HS_CROSS, 0xFFFFFF).scale, 0x0101) << style;
    const BrsPhysBrush cross = RealizeBrush(band.handle(), BS_HATCHED, 0, HS_CROSS, 0xFFFFFF);
    DRAWMODE mode = Mode();
    // The extent in source units that covers 20 target pixels: 20 at equal resolutions, 40 at 1440
    // to 720. The listed ratios are all 1 or 2, so the division is exact.
    const int units = 20 * c.sourceDpi / c.targetDpi;
    EXPECT_EQ(BRSDevBitBlt(band.handle(), 0, 0, nullptr, 0, 0, units, units, PATCOPY, &cross, &mode, &kWide), 1);
    for (int y = 0; y < 20; ++y) {
      std::string expected;
      // Lines fall on pixels 0, 8 and 16 both ways. If the hatch were laid out in source units,
      // the 2 to 1 pairs would repeat it every 4 pixels.
      for (int x = 0; x < 20; ++x) expected += (x % 8 == 0 || y % 8 == 0) ? '#' : '.';
      EXPECT_EQ(band.Row(y), expected) << "row " << y;
    }
    EXPECT_TRUE(band.GuardsIntact());
  }
}

}  // namespace
}  // namespace bandrast::testing
