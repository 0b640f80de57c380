// Memory device contexts draw on their selected bitmap, whatever its layout,
// so a BitBlt from them shows the drawing.
#include <initializer_list>
#include <vector>

#include "platform/registry.h"
#include "platform/system_info.h"
#include "platform/testing/installed_modules.h"
#include "platform/tests/ui/ui_fixture.h"
#include "platform/ui/dc_recording.h"
#include "platform/ui/gdi.h"
#include "platform/ui/raster_dc.h"

namespace platform::ui::testing {
namespace {

constexpr COLORREF kMemoryWhite = RGB(255, 255, 255);
constexpr COLORREF kMemoryRed = RGB(255, 0, 0);
constexpr COLORREF kMemoryBlue = RGB(0, 0, 255);
constexpr COLORREF kMemoryBlack = RGB(0, 0, 0);

class MemoryRaster : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ::platform::testing::InstallBuiltModules();
    previous_ = SetDeviceContextFactory(&factory_);
    window_ = MakeWindow("memory", WS_POPUP | WS_VISIBLE, nullptr, 0, RECT{100, 100, 140, 130});
  }
  void TearDown() override {
    SetDeviceContextFactory(previous_);
    UiTest::TearDown();
  }
  // The window whitened over 40 x 30, then two bytes of text drawn in black at
  // (x, y) in an 11-pixel font of the character set, turned by the escapement.
  RasterPicture DrawTurnedText(LONG escapement, int x, int y, DWORD charset, const char* text) {
    HDC dc = GetDC(window_);
    RECT all{0, 0, 40, 30};
    HBRUSH white = CreateSolidBrush(kMemoryWhite);
    FillRect(dc, &all, white);
    DeleteObject(white);
    HFONT font = CreateFontA(-11, 0, escapement, escapement, FW_NORMAL, 0, 0, 0, charset, 0, 0, 0, 0, "MS Sans Serif");
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kMemoryBlack);
    EXPECT_TRUE(TextOutA(dc, x, y, text, 2));
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(window_, dc);
    RasterPicture picture;
    EXPECT_TRUE(factory_.Snapshot(window_, picture));
    return picture;
  }
  // Black pixels in the rectangle.
  static int InkIn(const RasterPicture& picture, int left, int top, int width, int height) {
    int ink = 0;
    for (int y = top; y < top + height; ++y)
      for (int x = left; x < left + width; ++x) ink += picture.At(x, y) == kMemoryBlack;
    return ink;
  }
  // A quarter turn of text drawn at (x, y): where the upright pixel (c, r) of
  // the text's 12 x 13 cell lands.
  struct QuarterTurn {
    LONG escapement;
    int x, y;
    int (*to_x)(int x, int c, int r);
    int (*to_y)(int y, int c, int r);
  };
  // Each turned drawing keeps the upright one's ink, and each upright pixel lands exactly.
  void ExpectEveryPixelLands(const RasterPicture& upright, DWORD charset, const char* text,
                             std::initializer_list<QuarterTurn> turns) {
    const int ink = InkIn(upright, 2, 2, 12, 13);
    for (const auto& turn : turns) {
      RasterPicture turned = DrawTurnedText(turn.escapement, turn.x, turn.y, charset, text);
      EXPECT_EQ(InkIn(turned, 0, 0, 40, 30), ink) << turn.escapement;
      for (int r = 0; r < 13; ++r)
        for (int col = 0; col < 12; ++col)
          ASSERT_EQ(turned.At(turn.to_x(turn.x, col, r), turn.to_y(turn.y, col, r)) == kMemoryBlack,
                    upright.At(2 + col, 2 + r) == kMemoryBlack)
              << turn.escapement << ": " << col << "," << r;
    }
  }

  // A 12 x 8 drawing: white, a red block at (2, 1)-(6, 5), a blue line along row 6.
  static void draw(HDC dc) {
    RECT all{0, 0, 12, 8}, block{2, 1, 6, 5};
    HBRUSH white = CreateSolidBrush(kMemoryWhite), red = CreateSolidBrush(kMemoryRed);
    FillRect(dc, &all, white);
    FillRect(dc, &block, red);
    HPEN blue = CreatePen(PS_SOLID, 1, kMemoryBlue);
    HGDIOBJ old = SelectObject(dc, blue);
    MoveToEx(dc, 0, 6, nullptr);
    LineTo(dc, 12, 6);
    SelectObject(dc, old);
    DeleteObject(blue);
    DeleteObject(white);
    DeleteObject(red);
  }
  static COLORREF expected(int x, int y) {
    if (y == 6) return kMemoryBlue;
    return x >= 2 && x < 6 && y >= 1 && y < 5 ? kMemoryRed : kMemoryWhite;
  }
  // Copies the memory context to the window at (20, 10) and reads the window back.
  RasterPicture shown(HDC memory) {
    HDC dc = GetDC(window_);
    RECT all{0, 0, 40, 30};
    HBRUSH black = CreateSolidBrush(kMemoryBlack);
    FillRect(dc, &all, black);
    DeleteObject(black);
    EXPECT_TRUE(BitBlt(dc, 20, 10, 12, 8, memory, 0, 0, SRCCOPY));
    ReleaseDC(window_, dc);
    RasterPicture picture;
    EXPECT_TRUE(factory_.Snapshot(window_, picture));
    return picture;
  }

  RasterDeviceContextFactory factory_;
  DeviceContextFactory* previous_ = nullptr;
  HWND window_ = nullptr;
};

BITMAPINFO* section_header(std::vector<BYTE>& storage, int bits, LONG height) {
  storage.assign(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
  auto* info = reinterpret_cast<BITMAPINFO*>(storage.data());
  info->bmiHeader = BITMAPINFOHEADER{40, 12, height, 1, static_cast<WORD>(bits), BI_RGB, 0, 0, 0, 0, 0};
  if (bits == 8) {
    // A grey ramp, with pure red and blue at 250 and 251.
    RGBQUAD* table = reinterpret_cast<RGBQUAD*>(storage.data() + sizeof(BITMAPINFOHEADER));
    for (int i = 0; i < 250; ++i) table[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
    table[250] = RGBQUAD{0, 0, 255, 0};
    table[251] = RGBQUAD{255, 0, 0, 0};
    table[252] = RGBQUAD{255, 255, 255, 0};
    info->bmiHeader.biClrUsed = 253;
  }
  return info;
}

TEST_F(MemoryRaster, DrawingOnAMemoryContextReachesItsBitmapInEveryLayout) {
  struct Case {
    const char* what;
    int bits;      // 0: a compatible bitmap
    LONG height;   // of a section: negative is top-down
  };
  const Case cases[] = {{"a compatible bitmap", 0, 8},          {"a 32-bit bottom-up section", 32, 8},
                        {"a 24-bit bottom-up section", 24, 8},  {"a 24-bit top-down section", 24, -8},
                        {"an 8-bit section with a table", 8, 8}};
  for (const auto& c : cases) {
    HDC screen = GetDC(window_);
    HDC memory = CreateCompatibleDC(screen);
    std::vector<BYTE> storage;
    void* section_bits = nullptr;
    HBITMAP bitmap = c.bits ? CreateDIBSection(screen, section_header(storage, c.bits, c.height), DIB_RGB_COLORS,
                                               &section_bits, nullptr, 0)
                            : CreateCompatibleBitmap(screen, 12, 8);
    ReleaseDC(window_, screen);
    ASSERT_NE(bitmap, nullptr) << c.what;
    HGDIOBJ old = SelectObject(memory, bitmap);
    draw(memory);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 12; ++x) ASSERT_EQ(GetPixel(memory, x, y), expected(x, y)) << c.what << " " << x << "," << y;
    RasterPicture picture = shown(memory);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 12; ++x)
        ASSERT_EQ(picture.At(20 + x, 10 + y), expected(x, y)) << c.what << " " << x << "," << y;
    EXPECT_EQ(picture.At(19, 10), kMemoryBlack) << c.what;
    EXPECT_EQ(picture.At(32, 17), kMemoryBlack) << c.what;
    if (c.bits == 32) {
      // The section's own bits hold the drawing: the last stored row is the top one.
      const BYTE* top_row = static_cast<const BYTE*>(section_bits) + 7 * 12 * 4;
      EXPECT_EQ(top_row[2 * 4 + 2], 255) << "red of (2, 0) is white's";
      const BYTE* second_row = static_cast<const BYTE*>(section_bits) + 6 * 12 * 4;
      EXPECT_EQ(second_row[2 * 4 + 0], 0) << "blue of the red block";
      EXPECT_EQ(second_row[2 * 4 + 2], 255);
    }
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(bitmap);
  }
}

TEST_F(MemoryRaster, WhatTheCallerWritesIntoASectionIsDrawnOverNotLost) {
  HDC screen = GetDC(window_);
  HDC memory = CreateCompatibleDC(screen);
  ReleaseDC(window_, screen);
  std::vector<BYTE> storage;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, section_header(storage, 32, -8), DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bitmap, nullptr);
  SelectObject(memory, bitmap);
  // The caller paints the whole section blue through its bits, then draws a red block.
  auto* pixels = static_cast<std::uint32_t*>(bits);
  for (int i = 0; i < 12 * 8; ++i) pixels[i] = 0x000000FF;
  RECT block{0, 0, 3, 3};
  HBRUSH red = CreateSolidBrush(kMemoryRed);
  FillRect(memory, &block, red);
  DeleteObject(red);
  EXPECT_EQ(GetPixel(memory, 1, 1), kMemoryRed);
  EXPECT_EQ(GetPixel(memory, 5, 5), kMemoryBlue);
  EXPECT_EQ(pixels[5 * 12 + 5], 0x000000FFu);
  // The memory context's calls are still recorded.
  bool recorded = false;
  for (const auto& call : RecordedCalls()) recorded = recorded || (call.dc == memory && call.call == "FillRect");
  EXPECT_TRUE(recorded);
  DeleteDC(memory);
  DeleteObject(bitmap);
}

TEST_F(MemoryRaster, APenIsAsWideAsItsWidthAndAWideXorPenInvertsEachPixelOnce) {
  HDC dc = GetDC(window_);
  RECT all{0, 0, 40, 30};
  HBRUSH white = CreateSolidBrush(kMemoryWhite);
  FillRect(dc, &all, white);
  DeleteObject(white);
  struct Case {
    int width;
    int y;  // of the horizontal line from x 5 to x 20
    int first_row, last_row;
  };
  const Case cases[] = {{1, 4, 4, 4}, {0, 8, 8, 8}, {3, 14, 13, 15}, {4, 22, 20, 23}};
  for (const auto& c : cases) {
    HPEN pen = CreatePen(PS_SOLID, c.width, kMemoryRed);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, 5, c.y, nullptr);
    LineTo(dc, 20, c.y);
    SelectObject(dc, old);
    DeleteObject(pen);
  }
  // A wide pen that inverts, drawn over a vertical band: its overlapping squares invert once.
  HPEN xor_pen = CreatePen(PS_SOLID, 3, kMemoryWhite);
  HGDIOBJ old = SelectObject(dc, xor_pen);
  SetROP2(dc, R2_XORPEN);
  MoveToEx(dc, 30, 5, nullptr);
  LineTo(dc, 30, 25);
  SelectObject(dc, old);
  DeleteObject(xor_pen);
  ReleaseDC(window_, dc);
  RasterPicture picture;
  ASSERT_TRUE(factory_.Snapshot(window_, picture));
  for (const auto& c : cases) {
    int half = (c.width > 1 ? c.width : 1) / 2;
    for (int y = c.first_row - 1; y <= c.last_row + 1; ++y) {
      bool inside = y >= c.first_row && y <= c.last_row;
      EXPECT_EQ(picture.At(12, y), inside ? kMemoryRed : kMemoryWhite) << "width " << c.width << " row " << y;
    }
    EXPECT_EQ(picture.At(5 - half, c.first_row), kMemoryRed) << "width " << c.width;
    EXPECT_EQ(picture.At(4 - half, c.first_row), kMemoryWhite) << "width " << c.width;
  }
  for (int y = 6; y < 24; ++y) {
    EXPECT_EQ(picture.At(29, y), kMemoryBlack) << y;
    EXPECT_EQ(picture.At(31, y), kMemoryBlack) << y;
    EXPECT_EQ(picture.At(32, y), kMemoryWhite) << y;
  }
}

TEST_F(MemoryRaster, HatchedBrushesDrawTheirLinesOverTheBackgroundOrWhatIsThere) {
  HDC dc = GetDC(window_);
  RECT all{0, 0, 40, 30};
  HBRUSH white = CreateSolidBrush(kMemoryWhite);
  FillRect(dc, &all, white);
  DeleteObject(white);
  HBRUSH cross = CreateHatchBrush(HS_CROSS, kMemoryRed);
  ASSERT_NE(cross, nullptr);
  EXPECT_EQ(CreateHatchBrush(6, kMemoryRed), nullptr);
  SetBkColor(dc, kMemoryBlue);
  SetBkMode(dc, OPAQUE);
  RECT opaque{0, 0, 16, 12};
  FillRect(dc, &opaque, cross);
  SetBkMode(dc, TRANSPARENT);
  RECT transparent{16, 0, 32, 12};
  FillRect(dc, &transparent, cross);
  // A rectangle's inside takes the selected hatched brush too.
  HGDIOBJ old = SelectObject(dc, cross);
  Rectangle(dc, 0, 16, 17, 25);
  SelectObject(dc, old);
  DeleteObject(cross);
  ReleaseDC(window_, dc);
  RasterPicture picture;
  ASSERT_TRUE(factory_.Snapshot(window_, picture));
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 32; ++x) {
      bool line = x % 8 == 0 || y % 8 == 0;
      COLORREF gap = x < 16 ? kMemoryBlue : kMemoryWhite;
      ASSERT_EQ(picture.At(x, y), line ? kMemoryRed : gap) << x << "," << y;
    }
  EXPECT_EQ(picture.At(8, 20), kMemoryRed);    // a vertical hatch line inside the frame
  EXPECT_EQ(picture.At(9, 20), kMemoryWhite);  // transparent mode: the gap shows what was there
  EXPECT_EQ(picture.At(16, 20), kMemoryBlack); // the frame in the black pen
}

TEST_F(MemoryRaster, TextTurnsToAnyEscapementAroundItsReferencePoint) {
  RasterPicture upright = DrawTurnedText(0, 2, 2, ANSI_CHARSET, "Fg");
  const int ink = InkIn(upright, 2, 2, 12, 13);
  ASSERT_GT(ink, 10);
  // Upside down and a quarter clockwise: each upright pixel (c, r) lands exactly.
  ExpectEveryPixelLands(
      upright, ANSI_CHARSET, "Fg",
      {{1800, 30, 20, [](int x, int c, int) { return x - 1 - c; }, [](int y, int, int r) { return y - 1 - r; }},
       {2700, 20, 5, [](int x, int, int r) { return x - 1 - r; }, [](int y, int c, int) { return y + c; }},
       {-900, 20, 5, [](int x, int, int r) { return x - 1 - r; }, [](int y, int c, int) { return y + c; }}});
  // At 45 degrees the ink stays within the turned cells and keeps about its amount.
  RasterPicture slanted = DrawTurnedText(450, 10, 20, ANSI_CHARSET, "Fg");
  int slanted_ink = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
      if (slanted.At(x, y) == kMemoryBlack) {
        ++slanted_ink;
        double dx = x + 0.5 - 10, dy = y + 0.5 - 20;
        double u = (dx - dy) * 0.70710678, v = (dx + dy) * 0.70710678;
        EXPECT_TRUE(u > -1 && u < 13 && v > -1 && v < 14) << x << "," << y;
      }
  EXPECT_GT(slanted_ink, ink * 2 / 3);
  EXPECT_LT(slanted_ink, ink * 4 / 3);
}

// A double-byte character's glyph turns with the text as Latin glyphs do:
// each upright pixel of its two cells lands exactly at every quarter turn.
TEST_F(MemoryRaster, DoubleByteGlyphsTurnWithTheirText) {
  ASSERT_TRUE(::platform::SetMachineLocale(0x0411));
  ASSERT_EQ(GetACP(), 932u);
  const char* kMiddle = "\x92\x86";  // the kanji for "middle"
  RasterPicture upright = DrawTurnedText(0, 2, 2, SHIFTJIS_CHARSET, kMiddle);
  ASSERT_GT(InkIn(upright, 2, 2, 12, 13), 20);
  ExpectEveryPixelLands(upright, SHIFTJIS_CHARSET, kMiddle,
      {{900, 5, 20, [](int x, int, int r) { return x + r; }, [](int y, int c, int) { return y - 1 - c; }},
       {1800, 30, 20, [](int x, int c, int) { return x - 1 - c; }, [](int y, int, int r) { return y - 1 - r; }},
       {2700, 20, 5, [](int x, int, int r) { return x - 1 - r; }, [](int y, int c, int) { return y + c; }}});
}

// Under code page 932 a double-byte code without a glyph (one the code page
// gives no character) is one box two cells wide, never the glyphs of its two
// bytes read as Latin characters.
TEST_F(UiTest, DoubleByteCharactersWithoutAGlyphDrawAsOneBoxOfTwoCells) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", 0, nullptr, 0,
                            KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, "ACP", 0, REG_SZ, reinterpret_cast<const BYTE*>("932"), 4);
  RegCloseKey(key);
  ASSERT_EQ(GetACP(), 932u);
  ::platform::testing::InstallBuiltModules();
  RasterDeviceContextFactory factory;
  DeviceContextFactory* previous = SetDeviceContextFactory(&factory);
  HWND window = MakeWindow("dbcs", WS_POPUP | WS_VISIBLE, nullptr, 0, RECT{100, 100, 160, 140});
  HDC dc = GetDC(window);
  RECT all{0, 0, 60, 40};
  HBRUSH white = CreateSolidBrush(kMemoryWhite);
  FillRect(dc, &all, white);
  DeleteObject(white);
  HFONT font = CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kMemoryBlack);
  // "a", the double-byte code 0x85 0x40 (no character), "b".
  ASSERT_TRUE(TextOutA(dc, 2, 2, "a\x85\x40" "b", 4));
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC(window, dc);
  RasterPicture picture;
  ASSERT_TRUE(factory.Snapshot(window, picture));
  SetDeviceContextFactory(previous);
  // Cells are 6 x 13: the box spans cells 1 and 2 (x 8..19), framed one pixel inside.
  for (int x = 9; x < 19; ++x) {
    EXPECT_EQ(picture.At(x, 3), kMemoryBlack) << x;
    EXPECT_EQ(picture.At(x, 2 + 13 - 2), kMemoryBlack) << x;
  }
  for (int y = 3; y < 2 + 13 - 1; ++y) {
    EXPECT_EQ(picture.At(9, y), kMemoryBlack) << y;
    EXPECT_EQ(picture.At(18, y), kMemoryBlack) << y;
  }
  // Inside the box nothing is inked: no Latin glyphs of the two bytes.
  for (int y = 4; y < 2 + 13 - 2; ++y)
    for (int x = 10; x < 18; ++x) EXPECT_EQ(picture.At(x, y), kMemoryWhite) << x << "," << y;
}

}  // namespace
}  // namespace platform::ui::testing
