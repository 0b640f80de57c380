// Bitmap output through the direct devices: stretching and mirroring, the
// row form of SetDIBitsToDevice, refusals, the drawing offset, the blit path
// against the device's own blits, and the darken code.
#include <algorithm>
#include <cstring>
#include <random>

#include "drawfix/dib_builders.h"
#include "test_support.h"

namespace bandrast::testing {

using drawfix::Colour;
using drawfix::DibFixture;
using drawfix::InfoHeader;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A 24-bit bitmap whose pixel (column c, stored row r) has red 10 + c, green
// 100 + r and blue 7, bottom-up.
DibFixture Rgb24(int width, int height) {
  DibFixture f;
  f.info = InfoHeader(width, height, 24);
  const int stride = (width * 3 + 3) & ~3;
  f.bits.assign(static_cast<std::size_t>(stride) * height, 0);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) {
      std::uint8_t* p = f.bits.data() + r * stride + 3 * c;
      p[0] = 7;
      p[1] = static_cast<std::uint8_t>(100 + r);
      p[2] = static_cast<std::uint8_t>(10 + c);
    }
  return f;
}

SHORT Stretch(TestBand& band, const DibFixture& f, int dstX, int dstY, int dstW, int dstH, int srcX, int srcY,
              int srcW, int srcH, DWORD rop = SRCCOPY, RECT clip = {-30000, -30000, 30000, 30000}, INT fGet = 0,
              const BrsPhysBrush* brush = nullptr, DRAWMODE* mode = nullptr) {
  return BRSStretchDIBits(band.handle(), fGet, dstX, dstY, dstW, dstH, srcX, srcY, srcW, srcH, f.bits.data(),
                          reinterpret_cast<const BITMAPINFO*>(f.info.data()), nullptr, rop, brush, mode, &clip,
                          f.info.size(), f.bits.size());
}

// Red byte of each pixel of band row y, columns [0, n): the source column + 10.
std::vector<int> RedRow(TestBand& band, int y, int n) {
  std::vector<int> out;
  for (int x = 0; x < n; ++x) out.push_back(band.At(x, y)[2] == 0xFF ? -1 : band.At(x, y)[2] - 10);
  return out;
}

TEST(DibOutput, ColumnsRowsAndMirroringFollowTheStretch) {
  struct Case {
    const char* name;
    int srcW, dstX, dstW, srcX, srcWidthArg;
    std::vector<int> columns;  // source column shown in band columns 0..5, -1 untouched
  } cases[] = {
      {"2 to 4 repeats each pixel twice", 2, 0, 4, 0, 2, {0, 0, 1, 1, -1, -1}},
      {"3 to 2 takes the first and last", 3, 0, 2, 0, 3, {0, 2, -1, -1, -1, -1}},
      {"a negative destination width mirrors", 4, 4, -4, 0, 4, {3, 2, 1, 0, -1, -1}},
      {"a negative source width mirrors", 4, 0, 4, 4, -4, {3, 2, 1, 0, -1, -1}},
      {"both negative draw upright", 4, 4, -4, 4, -4, {0, 1, 2, 3, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestBand band(24, 6, 1);
    const DibFixture f = Rgb24(c.srcW, 1);
    EXPECT_EQ(Stretch(band, f, c.dstX, 0, c.dstW, 1, c.srcX, 0, c.srcWidthArg, 1), 1);
    EXPECT_EQ(RedRow(band, 0, 6), c.columns);
    EXPECT_TRUE(band.GuardsIntact());
  }
}

TEST(DibOutput, RowsCountFromTheBottomInBothStorageOrders) {
  // Bottom-up rows {A, B} (A stored first) and the same picture top-down {B, A}
  // both show B above A.
  for (bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    DibFixture f;
    f.info = InfoHeader(1, topDown ? -2 : 2, 24);
    const Bytes a = {1, 2, 3, 0}, b = {4, 5, 6, 0};
    f.bits = topDown ? Bytes{4, 5, 6, 0, 1, 2, 3, 0} : Bytes{1, 2, 3, 0, 4, 5, 6, 0};
    TestBand band(24, 1, 2);
    EXPECT_EQ(Stretch(band, f, 0, 0, 1, 2, 0, 0, 1, 2), 1);
    EXPECT_EQ(band.Pixel(0, 0), (Bytes{4, 5, 6}));
    EXPECT_EQ(band.Pixel(0, 1), (Bytes{1, 2, 3}));
  }
}

TEST(DibOutput, SetDIBitsToDeviceDrawsTheChosenScansBottomFirst) {
  const DibFixture f = Rgb24(2, 4);
  TestBand band(24, 2, 4);
  const RECT clip{0, 0, 100, 100};
  DRAWMODE mode = Mode();
  EXPECT_EQ(BRSDevSetDIBitsToDevice(band.handle(), 0, 1, 1, 2, &clip, &mode, f.bits.data(),
                                    reinterpret_cast<const BITMAPINFO*>(f.info.data()), nullptr, f.info.size(),
                                    f.bits.size()),
            1);
  EXPECT_EQ(band.Pixel(0, 0), (Bytes{0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(band.At(0, 1)[1], 102);  // stored row 2
  EXPECT_EQ(band.At(1, 2)[1], 101);  // stored row 1
  EXPECT_EQ(band.Pixel(0, 3), (Bytes{0xFF, 0xFF, 0xFF}));
}

TEST(DibOutput, RefusalsAnswerZeroAndDrawNothing) {
  const DibFixture good = Rgb24(3, 2);
  DibFixture shortBits = good;
  shortBits.bits.resize(good.bits.size() - 1);
  DibFixture twoPlanes = good;
  twoPlanes.info = InfoHeader(3, 2, 24, BI_RGB, {}, 0, {}, 2);
  DibFixture noPixelReader = good;
  noPixelReader.info = InfoHeader(3, 2, 24, BI_RLE8);
  struct Case {
    const char* name;
    const DibFixture* f;
    RECT clip;
    INT fGet;
    int srcX;
  } cases[] = {
      {"a get request", &good, {0, 0, 9, 9}, 1, 0},
      {"a get request in the low 16 bits", &good, {0, 0, 9, 9}, 0x10001, 0},
      {"an empty clip", &good, {0, 0, 0, 0}, 0, 0},
      {"a clip beside the destination", &good, {5, 0, 9, 9}, 0, 0},
      {"rows beyond the bits", &shortBits, {0, 0, 9, 9}, 0, 0},
      {"two planes", &twoPlanes, {0, 0, 9, 9}, 0, 0},
      {"a compressed 24-bit source", &noPixelReader, {0, 0, 9, 9}, 0, 0},
      {"a source rectangle beside the bitmap", &good, {0, 0, 9, 9}, 0, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestBand band(24, 4, 2);
    EXPECT_EQ(Stretch(band, *c.f, 0, 0, 3, 2, c.srcX, 0, 3, 2, SRCCOPY, c.clip, c.fGet), 0);
    EXPECT_EQ(band.Snapshot(), Bytes(band.size(), 0xFF));
  }
  TestBand band(24, 4, 2);
  EXPECT_EQ(Stretch(band, good, 0, 0, 3, 2, 0, 0, 3, 2, SRCCOPY, {0, 0, 9, 9}, 2), 1) << "fGet 2 draws";
  const RECT clip{0, 0, 9, 9};
  EXPECT_EQ(BRSStretchDIBits(band.handle(), 0, 0, 0, 1, 1, 0, 0, 1, 1, good.bits.data(), nullptr, nullptr, SRCCOPY,
                             nullptr, nullptr, &clip, 0, good.bits.size()),
            0);
  EXPECT_EQ(BRSDevSetDIBitsToDevice(band.handle(), 0, 0, 0, 1, &clip, nullptr, good.bits.data(), nullptr, nullptr, 0,
                                    good.bits.size()),
            0);
}

TEST(DibOutput, TheDrawingOffsetIsAddedAndKept) {
  const DibFixture f = Rgb24(1, 1);
  TestBand band(24, 4, 4);
  band.SetOrigin(2, 1);
  EXPECT_EQ(Stretch(band, f, 0, 0, 1, 1, 0, 0, 1, 1, SRCCOPY, {0, 0, 1, 1}), 1);
  EXPECT_EQ(band.At(2, 1)[2], 10);
  // The same offset applies to the next call.
  EXPECT_EQ(Stretch(band, f, 1, 1, 1, 1, 0, 0, 1, 1, SRCCOPY, {0, 0, 9, 9}), 1);
  EXPECT_EQ(band.At(3, 2)[2], 10);
}

// Every non-copy raster operation drawn one to one gives the bytes of the
// device's own blit of the same pixels as a 24-bit bitmap.
TEST(DibOutput, OtherRasterOperationsAgreeWithTheDevicesBlits) {
  std::mt19937 random(20261214);
  const DWORD rops[] = {SRCAND, SRCPAINT, SRCINVERT, SRCERASE, NOTSRCCOPY, NOTSRCERASE, MERGECOPY, MERGEPAINT,
                        PATPAINT, DSPDXAX, 0x00CC0000, 0x00B80000, 0x001D0000, 0x00960000};
  for (WORD depth : {WORD{24}, WORD{8}}) {
    for (DWORD rop : rops) {
      SCOPED_TRACE(::testing::Message() << "depth " << depth << " rop " << std::hex << rop);
      const int w = 7, h = 3;
      DibFixture f = Rgb24(w, h);
      for (auto& b : f.bits) b = static_cast<std::uint8_t>(random());
      // The same picture as a top-row-first bitmap in red, green, blue order.
      const int dibStride = (w * 3 + 3) & ~3;
      Bytes rgb(static_cast<std::size_t>(w) * 3 * h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int j = 0; j < 3; ++j) rgb[(y * w + x) * 3 + j] = f.bits[(h - 1 - y) * dibStride + 3 * x + 2 - j];
      Bytes gray(static_cast<std::size_t>(w) * h);
      for (int i = 0; i < w * h; ++i)
        gray[i] = static_cast<std::uint8_t>((30 * rgb[3 * i] + 59 * rgb[3 * i + 1] + 11 * rgb[3 * i + 2]) / 100);
      const BITMAP picture{0, w, h, static_cast<WORD>(depth == 24 ? 3 * w : w), 1, static_cast<BYTE>(depth),
                           depth == 24 ? rgb.data() : gray.data()};

      TestBand viaDib(depth, 10, 5), viaBlit(depth, 10, 5);
      Bytes start(viaDib.size());
      for (auto& b : start) b = static_cast<std::uint8_t>(random());
      std::memcpy(viaDib.bits(), start.data(), start.size());
      std::memcpy(viaBlit.bits(), start.data(), start.size());
      const BrsPhysBrush brushA = RealizeBrush(viaDib.handle(), BS_HATCHED, 0x00336699, HS_CROSS);
      const BrsPhysBrush brushB = RealizeBrush(viaBlit.handle(), BS_HATCHED, 0x00336699, HS_CROSS);
      DRAWMODE modeA = Mode(R2_COPYPEN, OPAQUE, 0x00102030, 0x00405060), modeB = modeA;
      viaDib.SetOrigin(1, 1);
      viaBlit.SetOrigin(1, 1);
      EXPECT_EQ(Stretch(viaDib, f, 1, 0, w, h, 0, 0, w, h, rop, {0, 0, 8, 3}, 0, &brushA, &modeA), 1);
      const RECT clip{0, 0, 8, 3};
      BRSDevBitBlt(viaBlit.handle(), 1, 0, &picture, 0, 0, w, h, rop, &brushB, &modeB, &clip);
      EXPECT_EQ(viaDib.Snapshot(), viaBlit.Snapshot());
      EXPECT_NE(viaDib.Snapshot(), start);
    }
  }
}

TEST(DibOutput, CopyCodeWithOtherLowBitsDrawsTheSamePixels) {
  const DibFixture f = Rgb24(5, 3);
  TestBand copy(24, 8, 4), blit(24, 8, 4);
  DRAWMODE mode = Mode();
  EXPECT_EQ(Stretch(copy, f, 1, 0, 7, 4, 0, 0, 5, 3), 1);
  EXPECT_EQ(Stretch(blit, f, 1, 0, 7, 4, 0, 0, 5, 3, 0x00CC0000, {-99, -99, 99, 99}, 0, nullptr, &mode), 1);
  EXPECT_EQ(copy.Snapshot(), blit.Snapshot());
}

TEST(DibOutput, DarkenKeepsTheDarkerByteAndOtherExtendedCodesDoNothing) {
  // An 8-bit source with a gray table: index 0 is 0x40, index 1 is 0xC0.
  DibFixture f;
  f.info = InfoHeader(2, 1, 8, BI_RGB, {Colour(0x40, 0x40, 0x40), Colour(0xC0, 0xC0, 0xC0)});
  f.bits = {0, 1, 0, 0};
  for (WORD depth : {WORD{8}, WORD{24}}) {
    SCOPED_TRACE(depth);
    TestBand band(depth, 2, 2);
    band.Fill(0x80);
    EXPECT_EQ(Stretch(band, f, 0, 0, 2, 2, 0, 0, 2, 1, 0x01000000), 1);
    for (int y = 0; y < 2; ++y) {
      EXPECT_EQ(band.Pixel(0, y), Bytes(band.bpp(), 0x40));
      EXPECT_EQ(band.Pixel(1, y), Bytes(band.bpp(), 0x80));
    }
    band.Fill(0x80);
    EXPECT_EQ(Stretch(band, f, 0, 0, 2, 2, 0, 0, 2, 1, 0x02000000), 1);
    EXPECT_EQ(band.Snapshot(), Bytes(band.size(), 0x80));
  }
}

TEST(DibOutput, OneSourceRowStretchedDownFillsEveryRow) {
  const DibFixture f = Rgb24(2, 1);
  TestBand band(24, 2, 3);
  EXPECT_EQ(Stretch(band, f, 0, 0, 2, 3, 0, 0, 2, 1), 1);
  for (int y = 0; y < 3; ++y) EXPECT_EQ(RedRow(band, y, 2), (std::vector<int>{0, 1}));
}

}  // namespace
}  // namespace bandrast::testing

namespace bandrast::testing {
namespace {

// A 24-bit picture whose every pixel names its stored row and column (row in
// green and blue, column in red), so a composed page tells which source pixel
// each page pixel shows.
DibFixture NamedPixels(int width, int height, bool topDown) {
  DibFixture f;
  f.info = InfoHeader(width, topDown ? -height : height, 24);
  const int stride = (width * 3 + 3) & ~3;
  f.bits.assign(static_cast<std::size_t>(stride) * height, 0);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) {
      std::uint8_t* p = f.bits.data() + static_cast<std::size_t>(r) * stride + 3 * c;
      p[0] = static_cast<std::uint8_t>(r >> 8);
      p[1] = static_cast<std::uint8_t>(r);
      p[2] = static_cast<std::uint8_t>(c);
    }
  return f;
}

// A 2000 x 3000 photograph stretched over an A4 page at 720 dpi (5953 x 8419)
// along one axis, narrow along the other, drawn into bands (or strips) of
// `cut` pixels and gathered into one page.
Bytes ComposeStretch(bool columns, bool topDown, bool mirrored, LONG cut) {
  constexpr LONG kLong = 8419, kNarrow = 6;
  constexpr int kSourceLong = 3000, kSourceNarrow = 2;
  const LONG page_w = columns ? kLong : kNarrow, page_h = columns ? kNarrow : kLong;
  const DibFixture f =
      columns ? NamedPixels(kSourceLong, kSourceNarrow, topDown) : NamedPixels(kSourceNarrow, kSourceLong, topDown);
  Bytes page(static_cast<std::size_t>(page_w) * page_h * 3, 0);
  for (LONG start = 0; start < kLong; start += cut) {
    const LONG end = std::min(start + cut, kLong);
    const RECT rect = columns ? RECT{start, 0, end, page_h} : RECT{0, start, page_w, end};
    TestBand band(24, rect.right - rect.left, rect.bottom - rect.top, rect);
    const int dst_w = mirrored && columns ? -page_w : page_w, dst_h = mirrored && !columns ? -page_h : page_h;
    const int dst_x = dst_w < 0 ? page_w : 0, dst_y = dst_h < 0 ? page_h : 0;
    const int src_w = columns ? kSourceLong : kSourceNarrow, src_h = columns ? kSourceNarrow : kSourceLong;
    EXPECT_EQ(Stretch(band, f, dst_x, dst_y, dst_w, dst_h, 0, 0, src_w, src_h), 1);
    for (LONG y = rect.top; y < rect.bottom; ++y)
      std::memcpy(&page[(static_cast<std::size_t>(y) * page_w + rect.left) * 3], band.At(rect.left, y),
                  static_cast<std::size_t>(rect.right - rect.left) * 3);
    EXPECT_TRUE(band.GuardsIntact());
  }
  return page;
}

// The 16.16 walk is the whole destination's: a page cut into bands of any
// height (or strips of any width, for turned pages) shows every source row
// and column on the same page pixels as the page drawn in one band.
TEST(DibOutput, AStretchedPhotographIsTheSameForEveryBandHeight) {
  struct Case {
    const char* name;
    bool columns, topDown, mirrored;
  } cases[] = {
      {"rows of a bottom-up picture", false, false, false},
      {"rows of a top-down picture", false, true, false},
      {"rows turned upside down", false, false, true},
      {"columns of strips", true, false, false},
      {"columns mirrored", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes whole = ComposeStretch(c.columns, c.topDown, c.mirrored, 8419);
    for (LONG cut : {64, 96, 256}) {
      const Bytes banded = ComposeStretch(c.columns, c.topDown, c.mirrored, cut);
      ASSERT_EQ(banded.size(), whole.size());
      const auto first = std::mismatch(banded.begin(), banded.end(), whole.begin()).first;
      EXPECT_EQ(first, banded.end()) << "bands of " << cut << ": first difference at byte " << (first - banded.begin());
    }
  }
}

}  // namespace
}  // namespace bandrast::testing
