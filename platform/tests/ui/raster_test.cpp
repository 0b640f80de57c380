// The raster back end: window surfaces drawn through the band rasteriser,
// checked pixel by pixel against the pictures each call must give.
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/testing/installed_modules.h"
#include "platform/tests/ui/ui_fixture.h"
#include "platform/ui/dc_recording.h"
#include "platform/ui/gdi.h"
#include "platform/ui/png_writer.h"
#include "platform/ui/raster_dc.h"
#include "platform/machine_root.h"
#include "platform/system_info.h"

namespace platform::ui::testing {
namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlack = RGB(0, 0, 0);

class Raster : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ::platform::testing::InstallBuiltModules();
    previous_ = SetDeviceContextFactory(&factory_);
    window_ = MakeWindow("raster", WS_POPUP | WS_VISIBLE, nullptr, 0, RECT{100, 100, 164, 148});
    dc_ = GetDC(window_);
    ASSERT_NE(dc_, nullptr);
    RECT all{0, 0, 64, 48};
    HBRUSH white = CreateSolidBrush(kWhite);
    FillRect(dc_, &all, white);
    DeleteObject(white);
  }
  void TearDown() override {
    if (dc_) ReleaseDC(window_, dc_);
    SetDeviceContextFactory(previous_);
    UiTest::TearDown();
  }
  RasterPicture picture() {
    RasterPicture p;
    EXPECT_TRUE(factory_.Snapshot(window_, p));
    return p;
  }
  void fill(RECT r, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc_, &r, brush);
    DeleteObject(brush);
  }

  RasterDeviceContextFactory factory_;
  DeviceContextFactory* previous_ = nullptr;
  HWND window_ = nullptr;
  HDC dc_ = nullptr;
};

// An asymmetric 4 x 3 pattern: every pixel its own colour.
COLORREF pattern(int x, int y) { return RGB(x * 60 + 10, y * 100 + 20, 200 - x * 10 - y * 50); }

// The pattern's rows as a DIB of 24 or 32 bits, stored top-down or bottom-up.
std::vector<BYTE> pattern_bits(int bits, bool top_down) {
  int bytes = bits / 8;
  std::size_t stride = (4 * bytes + 3) & ~3;
  std::vector<BYTE> out(stride * 3, 0);
  for (int y = 0; y < 3; ++y) {
    int row = top_down ? y : 2 - y;
    for (int x = 0; x < 4; ++x) {
      BYTE* p = out.data() + row * stride + x * bytes;
      p[0] = GetBValue(pattern(x, y));
      p[1] = GetGValue(pattern(x, y));
      p[2] = GetRValue(pattern(x, y));
    }
  }
  return out;
}

BITMAPINFO header(int bits, LONG height) {
  BITMAPINFO info{};
  info.bmiHeader = BITMAPINFOHEADER{40, 4, height, 1, static_cast<WORD>(bits), BI_RGB, 0, 0, 0, 0, 0};
  return info;
}

void expect_pattern(const RasterPicture& p, int left, int top, int scale, const char* what) {
  for (int y = 0; y < 3 * scale; ++y)
    for (int x = 0; x < 4 * scale; ++x)
      ASSERT_EQ(p.At(left + x, top + y), pattern(x / scale, y / scale)) << what << " at " << x << "," << y;
}

TEST_F(Raster, AnAsymmetricPatternComesOutUprightFromEveryRowOrder) {
  struct Case {
    const char* what;
    int bits;
    bool top_down;
  } cases[] = {{"32-bit bottom-up", 32, false}, {"32-bit top-down", 32, true}, {"24-bit bottom-up", 24, false}};
  int left = 0;
  for (const Case& c : cases) {
    auto bits = pattern_bits(c.bits, c.top_down);
    BITMAPINFO info = header(c.bits, c.top_down ? -3 : 3);
    ASSERT_EQ(StretchDIBits(dc_, left, 0, 8, 6, 0, 0, 4, 3, bits.data(), &info, DIB_RGB_COLORS, SRCCOPY), 6) << c.what;
    expect_pattern(picture(), left, 0, 2, c.what);
    left += 10;
  }
}

// A screen honours a 32-bit bitmap's bit-field masks (the band rasteriser on
// its own ignores them), and a negative destination height turns the picture
// upside down over the same rows: (x, y + h) to (x + w, y), ordered.
TEST_F(Raster, ThirtyTwoBitRowsFollowTheirMasksAndANegativeHeightTurnsThemOver) {
  struct Case {
    const char* what;
    DWORD red_mask, green_mask, blue_mask;  // all 0: plain BI_RGB
    bool turned;                            // drawn from the bottom row up with a negative height
  } cases[] = {
      {"plain rows", 0, 0, 0, false},
      {"standard masks", 0x00FF0000, 0x0000FF00, 0x000000FF, false},
      {"red in the low byte", 0x000000FF, 0x0000FF00, 0x00FF0000, false},
      {"red in the low byte, turned over", 0x000000FF, 0x0000FF00, 0x00FF0000, true},
      {"ten bits a channel", 0x3FF00000, 0x000FFC00, 0x000003FF, false},
      {"plain rows, turned over", 0, 0, 0, true},
  };
  int left = 0;
  for (const Case& c : cases) {
    // Bottom-up rows; a turned case stores them top row first so that turning shows them upright.
    std::vector<BYTE> bits(16 * 3, 0);
    for (int y = 0; y < 3; ++y) {
      const int row = c.turned ? y : 2 - y;
      for (int x = 0; x < 4; ++x) {
        const COLORREF colour = pattern(x, y);
        DWORD word = GetBValue(colour) | GetGValue(colour) << 8 | GetRValue(colour) << 16;
        if (c.red_mask != 0) {
          // The value in the channel's top eight bits.
          auto place = [](BYTE value, DWORD mask) {
            return static_cast<DWORD>(value) << (std::countr_zero(mask) + std::popcount(mask) - 8);
          };
          word = place(GetRValue(colour), c.red_mask) | place(GetGValue(colour), c.green_mask) |
                 place(GetBValue(colour), c.blue_mask);
        }
        std::memcpy(bits.data() + row * 16 + x * 4, &word, 4);
      }
    }
    struct {
      BITMAPINFOHEADER header;
      DWORD masks[3];
    } info{BITMAPINFOHEADER{40, 4, 3, 1, 32, c.red_mask ? BI_BITFIELDS : BI_RGB, 0, 0, 0, 0, 0},
           {c.red_mask, c.green_mask, c.blue_mask}};
    const int y = c.turned ? 6 : 0, height = c.turned ? -6 : 6;
    ASSERT_EQ(StretchDIBits(dc_, left, y, 8, height, 0, 0, 4, 3, bits.data(), reinterpret_cast<BITMAPINFO*>(&info),
                            DIB_RGB_COLORS, SRCCOPY),
              6)
        << c.what;
    expect_pattern(picture(), left, 0, 2, c.what);
    left += 10;
  }
}

// Run-length bitmaps of the pattern (colour index y * 4 + x) draw the same
// picture as its plain rows, through both drawing calls.
TEST_F(Raster, RunLengthBitmapsDrawThePattern) {
  // The rows from the bottom one up: absolute pixels, absolute pixels with
  // their padding and a run, then runs alone and the end of the bitmap.
  const std::vector<BYTE> eight = {0x00, 0x04, 8, 9, 10, 11, 0x00, 0x00,
                                   0x00, 0x03, 4, 5, 6, 0x00, 0x01, 7, 0x00, 0x00,
                                   0x01, 0, 0x01, 1, 0x01, 2, 0x01, 3, 0x00, 0x01};
  const std::vector<BYTE> four = {0x00, 0x04, 0x89, 0xAB, 0x00, 0x00,
                                  0x00, 0x03, 0x45, 0x60, 0x01, 0x70, 0x00, 0x00,
                                  0x02, 0x01, 0x02, 0x23, 0x00, 0x01};
  struct Case {
    const char* what;
    DWORD compression;
    const std::vector<BYTE>* codes;
    bool stretched;
  } const cases[] = {
      {"8 bits, stretched", BI_RLE8, &eight, true},
      {"8 bits, set", BI_RLE8, &eight, false},
      {"4 bits, stretched", BI_RLE4, &four, true},
      {"4 bits, set", BI_RLE4, &four, false},
  };
  int left = 0;
  for (const Case& c : cases) {
    struct {
      BITMAPINFOHEADER header;
      RGBQUAD colours[16];
    } info{};
    const WORD depth = c.compression == BI_RLE8 ? 8 : 4;
    info.header = BITMAPINFOHEADER{40, 4, 3, 1, depth, c.compression, static_cast<DWORD>(c.codes->size()), 0, 0, 12, 0};
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) {
        const COLORREF colour = pattern(x, y);
        info.colours[y * 4 + x] = RGBQUAD{GetBValue(colour), GetGValue(colour), GetRValue(colour), 0};
      }
    std::vector<BYTE> codes(*c.codes);
    const auto* bitmap = reinterpret_cast<const BITMAPINFO*>(&info);
    if (c.stretched) {
      ASSERT_EQ(StretchDIBits(dc_, left, 0, 4, 3, 0, 0, 4, 3, codes.data(), bitmap, DIB_RGB_COLORS, SRCCOPY), 3)
          << c.what;
    } else {
      ASSERT_EQ(SetDIBitsToDevice(dc_, left, 0, 4, 3, 0, 0, 0, 3, codes.data(), bitmap, DIB_RGB_COLORS), 3) << c.what;
    }
    expect_pattern(picture(), left, 0, 1, c.what);
    left += 10;
  }
}

TEST_F(Raster, ATopDownPatternDrawnInStripsHasNoSeams) {
  auto bits = pattern_bits(24, true);
  std::size_t stride = 12;
  // One row per call, each its own top-down bitmap of one row.
  for (int row = 0; row < 3; ++row) {
    BITMAPINFO strip = header(24, -1);
    ASSERT_EQ(SetDIBitsToDevice(dc_, 5, 7 + row, 4, 1, 0, 0, 0, 1, bits.data() + row * stride, &strip,
                                DIB_RGB_COLORS),
              1);
  }
  expect_pattern(picture(), 5, 7, 1, "strips");
}

TEST_F(Raster, AClipOnePixelInsideARectangleKeepsItsBorder) {
  IntersectClipRect(dc_, 11, 11, 29, 29);
  fill(RECT{10, 10, 30, 30}, kRed);
  auto p = picture();
  struct {
    int x, y;
    COLORREF colour;
  } probes[] = {{10, 10, kWhite}, {11, 11, kRed}, {28, 28, kRed}, {29, 29, kWhite}, {29, 15, kWhite},
                {15, 10, kWhite}, {11, 28, kRed}, {28, 11, kRed}};
  for (auto& probe : probes) EXPECT_EQ(p.At(probe.x, probe.y), probe.colour) << probe.x << "," << probe.y;
}

TEST_F(Raster, StretchBltUnderSrcAndWithNegativeWidthMirrors) {
  HDC memory = CreateCompatibleDC(dc_);
  BITMAPINFO info = header(32, -1);
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(section, nullptr);
  const COLORREF row[4] = {kRed, kGreen, kBlack, kWhite};
  for (int x = 0; x < 4; ++x) {
    auto* p = static_cast<BYTE*>(bits) + 4 * x;
    p[0] = GetBValue(row[x]);
    p[1] = GetGValue(row[x]);
    p[2] = GetRValue(row[x]);
  }
  HGDIOBJ old = SelectObject(memory, section);
  fill(RECT{0, 20, 8, 21}, RGB(255, 255, 0));  // yellow under the second copy
  ASSERT_TRUE(StretchBlt(dc_, 4, 10, -4, 1, memory, 0, 0, 4, 1, SRCAND));
  ASSERT_TRUE(StretchBlt(dc_, 8, 20, -8, 1, memory, 0, 0, 4, 1, SRCAND));
  auto p = picture();
  for (int x = 0; x < 4; ++x) EXPECT_EQ(p.At(x, 10), row[3 - x]) << x;  // on white: the source, mirrored
  const COLORREF on_yellow[4] = {RGB(255, 255, 0), kBlack, RGB(0, 255, 0), RGB(255, 0, 0)};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(p.At(x, 20), on_yellow[x / 2]) << x;  // stretched twice, ANDed
  SelectObject(memory, old);
  DeleteObject(section);
  DeleteDC(memory);
}

TEST_F(Raster, AFocusRectangleDrawnTwiceRestoresThePicture) {
  for (int y = 0; y < 48; y += 4) fill(RECT{0, y, 64, y + 2}, RGB(10 * y, 100, 255 - 5 * y));
  auto before = picture();
  RECT focus{5, 6, 40, 30};
  DrawFocusRect(dc_, &focus);
  auto once = picture();
  EXPECT_NE(once.pixels, before.pixels);
  EXPECT_NE(once.At(5, 6), before.At(5, 6));
  EXPECT_EQ(once.At(6, 6), before.At(6, 6));  // every other pixel
  EXPECT_EQ(once.At(20, 20), before.At(20, 20));  // the inside stays
  DrawFocusRect(dc_, &focus);
  EXPECT_EQ(picture().pixels, before.pixels);
}

TEST_F(Raster, StyledPensFillTheirGapsWithTheBackgroundWhenOpaque) {
  struct Case {
    UINT style;
    int mode;
    std::vector<int> runs;  // on, off, on, off ... from the first pixel
  } cases[] = {{PS_DASH, OPAQUE, {18, 6, 18, 6}},
               {PS_DASHDOT, OPAQUE, {9, 6, 3, 6, 9, 6}},
               {PS_DASH, TRANSPARENT, {18, 6, 18, 6}},
               {PS_DASHDOT, TRANSPARENT, {9, 6, 3, 6, 9, 6}}};
  int y = 2;
  for (const Case& c : cases) {
    HPEN pen = CreatePen(static_cast<int>(c.style), 1, kRed);
    HGDIOBJ old = SelectObject(dc_, pen);
    SetBkColor(dc_, kGreen);
    SetBkMode(dc_, c.mode);
    MoveToEx(dc_, 0, y, nullptr);
    LineTo(dc_, 60, y);
    SelectObject(dc_, old);
    DeleteObject(pen);
    auto p = picture();
    int x = 0;
    for (std::size_t i = 0; i < c.runs.size() && x < 60; ++i) {
      COLORREF want = i % 2 == 0 ? kRed : (c.mode == OPAQUE ? kGreen : kWhite);
      for (int n = 0; n < c.runs[i] && x < 60; ++n, ++x)
        ASSERT_EQ(p.At(x, y), want) << "style " << c.style << " mode " << c.mode << " x " << x;
    }
    EXPECT_EQ(p.At(60, y), kWhite);  // LineTo leaves its last point
    y += 3;
  }
}

HFONT turned_font(LONG escapement = 0) {
  return CreateFontA(-11, 0, escapement, escapement, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
}

TEST_F(Raster, TextInksOnlyItsCellsAndTurnedTextReadsUpwards) {
  SetBkMode(dc_, TRANSPARENT);
  SetTextColor(dc_, kBlack);
  HFONT upright = turned_font();
  HGDIOBJ old = SelectObject(dc_, upright);
  ASSERT_TRUE(TextOutA(dc_, 2, 2, "Fg", 2));
  auto p = picture();
  int ink = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      bool inside = x >= 2 && x < 14 && y >= 2 && y < 15;
      if (p.At(x, y) == kBlack) {
        ++ink;
        EXPECT_TRUE(inside) << x << "," << y;
      } else {
        EXPECT_EQ(p.At(x, y), kWhite) << x << "," << y;
      }
    }
  EXPECT_GT(ink, 10);
  // Turned a quarter: the upright pixel (c, r) of the text lands at (r, -1 - c)
  // from the reference point, so the text runs upwards with its top to the left.
  HFONT turned = turned_font(900);
  SelectObject(dc_, turned);
  ASSERT_TRUE(TextOutA(dc_, 30, 40, "Fg", 2));
  auto q = picture();
  for (int r = 0; r < 13; ++r)
    for (int c = 0; c < 12; ++c)
      ASSERT_EQ(q.At(30 + r, 40 - 1 - c) == kBlack, p.At(2 + c, 2 + r) == kBlack) << c << "," << r;
  SelectObject(dc_, old);
  DeleteObject(upright);
  DeleteObject(turned);
}

// Bold text is emboldened as font engines do: each glyph struck again a pixel
// further along and advancing that pixel more, which the extents and the
// metrics' overhang count too, so the letters keep the gap between them.
TEST_F(Raster, BoldTextAdvancesAPixelMoreAndKeepsItsLettersApart) {
  SetBkMode(dc_, TRANSPARENT);
  SetTextColor(dc_, kBlack);
  HFONT plain = turned_font();
  HFONT bold = CreateFontA(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
  HGDIOBJ old = SelectObject(dc_, plain);
  SIZE plain_extent{}, bold_extent{};
  TEXTMETRICA plain_metrics{}, bold_metrics{};
  ASSERT_TRUE(GetTextExtentPoint32A(dc_, "HHH", 3, &plain_extent));
  ASSERT_TRUE(GetTextMetricsA(dc_, &plain_metrics));
  SelectObject(dc_, bold);
  ASSERT_TRUE(GetTextExtentPoint32A(dc_, "HHH", 3, &bold_extent));
  ASSERT_TRUE(GetTextMetricsA(dc_, &bold_metrics));
  EXPECT_EQ(plain_metrics.tmOverhang, 0);
  EXPECT_EQ(bold_metrics.tmOverhang, 1);
  EXPECT_EQ(bold_extent.cx, plain_extent.cx + 3 * bold_metrics.tmOverhang);
  EXPECT_EQ(bold_metrics.tmAveCharWidth, plain_metrics.tmAveCharWidth + 1);
  EXPECT_EQ(bold_extent.cy, plain_extent.cy);
  RECT line{0, 0, 0, 0};
  EXPECT_EQ(DrawTextA(dc_, "HHH", 3, &line, DT_CALCRECT | DT_SINGLELINE), bold_extent.cy);
  EXPECT_EQ(line.right, bold_extent.cx);

  ASSERT_TRUE(TextOutA(dc_, 2, 2, "HHH", 3));
  const int advance = bold_extent.cx / 3;
  auto p = picture();
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x)
      if (p.At(x, y) == kBlack) {
        EXPECT_TRUE(x >= 2 && x < 2 + bold_extent.cx && y >= 2 && y < 2 + bold_extent.cy) << x << "," << y;
        // The last column of each letter's advance stays clear: the letters do not merge.
        EXPECT_NE((x - 2) % advance, advance - 1) << x << "," << y;
      }
  // Each stem is two pixels wide: the glyph and its overstrike.
  int stem_row_ink = 0;
  for (int x = 2; x < 2 + advance; ++x) stem_row_ink += p.At(x, 5) == kBlack;
  EXPECT_EQ(stem_row_ink, 4);

  // Turned a quarter, the same letters run upwards with the same gaps.
  HFONT turned_bold = CreateFontA(-11, 0, 900, 900, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
  SelectObject(dc_, turned_bold);
  ASSERT_TRUE(TextOutA(dc_, 30, 46, "HHH", 3));
  auto q = picture();
  for (int r = 0; r < bold_extent.cy; ++r)
    for (int c = 0; c < bold_extent.cx; ++c)
      ASSERT_EQ(q.At(30 + r, 46 - 1 - c) == kBlack, p.At(2 + c, 2 + r) == kBlack) << c << "," << r;
  SelectObject(dc_, old);
  DeleteObject(plain);
  DeleteObject(bold);
  DeleteObject(turned_bold);
}

// The ink of a text's cells in upright text's terms: (u, v) runs along the
// line and down from its top, whatever the angle the text was drawn at.
using GlyphRows = std::vector<std::vector<bool>>;
GlyphRows ink_along_line(const RasterPicture& p, LONG escapement, POINT reference, int length, int height) {
  GlyphRows rows(static_cast<std::size_t>(height), std::vector<bool>(static_cast<std::size_t>(length)));
  for (int v = 0; v < height; ++v)
    for (int u = 0; u < length; ++u) {
      POINT at = escapement == 900    ? POINT{reference.x + v, reference.y - 1 - u}
                 : escapement == 1800 ? POINT{reference.x - 1 - u, reference.y - 1 - v}
                                      : POINT{reference.x + u, reference.y + v};
      rows[static_cast<std::size_t>(v)][static_cast<std::size_t>(u)] = p.At(at.x, at.y) == kBlack;
    }
  return rows;
}

// A bold glyph is the regular one with the pixel after each stroke inked too,
// except where that pixel is a gap one pixel wide between two strokes: the
// legs of 'm' and 'w' and the top of 'M' stay apart, upright, turned a
// quarter (its own glyph images), at another angle (drawn pixel by pixel),
// and in a double-byte character's glyph.
TEST_F(Raster, BoldTextThickensEachStrokeButKeepsOnePixelGapsOpen) {
  ASSERT_TRUE(::platform::SetMachineLocale(0x0411));  // code page 932, for the double-byte rows
  struct Case {
    const char* what;
    const char* text;
    LONG em;  // the double-byte glyph's 16 pixels fit its cells unshrunk at 16
  } cases[] = {{"m", "m", 11}, {"M", "M", 11}, {"w", "w", 11}, {"W", "W", 11}, {"full-width W", "\x82\x76", 16}};
  struct Path {
    LONG escapement;
    POINT reference;
  } paths[] = {{0, {4, 4}}, {900, {20, 44}}, {1800, {44, 30}}};
  SetBkMode(dc_, TRANSPARENT);
  SetTextColor(dc_, kBlack);
  for (const Case& c : cases)
    for (const Path& path : paths) {
      const int count = static_cast<int>(std::strlen(c.text));
      auto draw = [&](LONG weight, int& length, int& height) {
        fill(RECT{0, 0, 64, 48}, kWhite);
        HFONT font = CreateFontA(-c.em, 0, path.escapement, path.escapement, weight, 0, 0, 0, ANSI_CHARSET, 0, 0, 0,
                                 0, "MS Sans Serif");
        HGDIOBJ old = SelectObject(dc_, font);
        SIZE extent{};
        EXPECT_TRUE(GetTextExtentPoint32A(dc_, c.text, count, &extent));
        EXPECT_TRUE(TextOutA(dc_, path.reference.x, path.reference.y, c.text, count));
        SelectObject(dc_, old);
        DeleteObject(font);
        length = extent.cx;
        height = extent.cy;
        return picture();
      };
      int length = 0, height = 0;
      RasterPicture regular_picture = draw(FW_NORMAL, length, height);
      RasterPicture bold_picture = draw(FW_BOLD, length, height);
      // Both read over the bold text's wider cells.
      GlyphRows regular = ink_along_line(regular_picture, path.escapement, path.reference, length, height);
      GlyphRows bold = ink_along_line(bold_picture, path.escapement, path.reference, length, height);
      int gaps = 0, thickened = 0;
      for (int v = 0; v < height; ++v) {
        const auto& row = regular[static_cast<std::size_t>(v)];
        auto ink = [&](int u) { return u >= 0 && u < length && row[static_cast<std::size_t>(u)]; };
        for (int u = 0; u < length; ++u) {
          const bool gap = !ink(u) && ink(u - 1) && ink(u + 1);
          const bool after_stroke = !ink(u) && ink(u - 1) && !ink(u + 1);
          gaps += gap;
          thickened += after_stroke;
          ASSERT_EQ(bold[static_cast<std::size_t>(v)][static_cast<std::size_t>(u)], ink(u) || after_stroke)
              << "'" << c.what << "' at " << path.escapement << ", row " << v << ", pixel " << u
              << (gap ? ": a one-pixel gap filled" : ink(u) ? ": the glyph's ink lost" : "");
        }
      }
      EXPECT_GT(gaps, 0) << "'" << c.what << "' at " << path.escapement << ": no gap to keep";
      EXPECT_GT(thickened, 0) << "'" << c.what << "' at " << path.escapement;
    }
}

TEST_F(Raster, OpaqueTextFillsItsRectangleWithTheBackground) {
  SetBkMode(dc_, OPAQUE);
  SetBkColor(dc_, kGreen);
  SetTextColor(dc_, kRed);
  HFONT font = turned_font();
  HGDIOBJ old = SelectObject(dc_, font);
  RECT box{0, 0, 30, 20};
  ASSERT_TRUE(ExtTextOutA(dc_, 1, 1, ETO_OPAQUE | ETO_CLIPPED, &box, "ink", 3, nullptr));
  auto p = picture();
  EXPECT_EQ(p.At(29, 19), kGreen);
  EXPECT_EQ(p.At(30, 20), kWhite);
  int red = 0;
  for (int y = 1; y < 14; ++y)
    for (int x = 1; x < 19; ++x) red += p.At(x, y) == kRed;
  EXPECT_GT(red, 5);
  SelectObject(dc_, old);
  DeleteObject(font);
}

TEST_F(Raster, SnapshotsRoundTripThroughPngFilesAndFailedWritesLeaveNothing) {
  fill(RECT{3, 4, 20, 30}, RGB(1, 2, 3));
  fill(RECT{30, 10, 64, 12}, kRed);
  auto p = picture();
  auto folder = platform::MachineRoot();
  std::string error;
  ASSERT_TRUE(WritePng(p, folder / "shot.png", error)) << error;
  RasterPicture back;
  ASSERT_TRUE(ReadPng(folder / "shot.png", back, error)) << error;
  EXPECT_EQ(back.width, 64);
  EXPECT_EQ(back.height, 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(back.At(x, y), p.At(x, y)) << x << "," << y;
  EXPECT_FALSE(WritePng(p, folder / "missing" / "shot.png", error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
  EXPECT_FALSE(WritePng(RasterPicture{}, folder / "empty.png", error));
  EXPECT_FALSE(std::filesystem::exists(folder / "empty.png"));
  {
    std::FILE* junk = std::fopen((folder / "junk.png").c_str(), "wb");
    std::fputs("not a picture", junk);
    std::fclose(junk);
  }
  EXPECT_FALSE(ReadPng(folder / "junk.png", back, error));
}

TEST_F(Raster, SurfacesOfDestroyedWindowsAreLetGo) {
  HWND other = MakeWindow("other", WS_POPUP | WS_VISIBLE, nullptr, 0, RECT{0, 0, 30, 30});
  HDC dc = GetDC(other);
  ReleaseDC(other, dc);
  RasterPicture p;
  ASSERT_TRUE(factory_.Snapshot(other, p));
  DestroyWindow(other);
  HDC again = GetDC(window_);
  ReleaseDC(window_, again);
  EXPECT_FALSE(factory_.Snapshot(other, p));
  EXPECT_TRUE(factory_.Snapshot(window_, p));
}

TEST_F(Raster, DrawingOutsideTheWindowOrWithBadHandlesChangesNothing) {
  auto before = picture();
  fill(RECT{-50, -50, -1, -1}, kRed);
  fill(RECT{64, 48, 500, 500}, kRed);
  RECT r{0, 0, 10, 10};
  EXPECT_EQ(FillRect(dc_, &r, reinterpret_cast<HBRUSH>(0x77)), 0);
  EXPECT_EQ(picture().pixels, before.pixels);
  EXPECT_EQ(GetPixel(dc_, 3, 3), kWhite);
}

}  // namespace
}  // namespace platform::ui::testing
