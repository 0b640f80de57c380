// DIB helpers: sizes, header copies, conversions and the stretch mapping
// against a per-pixel reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "drawfix/dib_builders.h"
#include "elements/dib_utils.h"

namespace replaycore {
namespace {

BITMAPINFOHEADER Header(LONG width, LONG height, WORD bits, DWORD compression = BI_RGB, DWORD used = 0,
                        DWORD image = 0) {
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = bits;
  h.biCompression = compression;
  h.biSizeImage = image;
  h.biClrUsed = used;
  return h;
}

// Rows are padded to four bytes: 33 pixels of 1 bit take 5 bytes, padded to 8. The header size
// includes the colour table or masks: 40 + 2 * 4 = 48 for 1 bit, 40 + 256 * 4 = 1064 for 8 bits,
// 40 + 3 * 4 = 52 for bit fields. A negative height counts by its absolute value, and a run-length
// image has no fixed stride, hence 0.
TEST(DibUtils, StridesHeaderAndImageSizes) {
  struct Case {
    const char* name;
    BITMAPINFOHEADER header;
    std::uint64_t stride, header_size, image_size;
  } cases[] = {
      {"1 bpp x 33", Header(33, 2, 1), 8, 48, 16},
      {"4 bpp x 3, 5 colours", Header(3, -3, 4, BI_RGB, 5), 4, 60, 12},
      {"8 bpp, table by depth", Header(5, 1, 8), 8, 1064, 8},
      {"16 bpp bit fields", Header(3, 2, 16, BI_BITFIELDS), 8, 52, 16},
      {"24 bpp x 5", Header(5, 2, 24), 16, 40, 32},
      {"32 bpp top-down", Header(3, -4, 32), 12, 40, 48},
      {"RLE8 takes its image size", Header(10, 10, 8, BI_RLE8, 0, 77), 0, 1064, 77},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DibStride(c.header), c.stride);
    EXPECT_EQ(DibHeaderSize(c.header), c.header_size);
    EXPECT_EQ(DibImageSize(c.header), c.image_size);
  }
  // The result is the size after conversion to an info header with four-byte colours, 40 + 16 * 4
  // = 104, and not that of the 12-byte core header with its three-byte entries. At 24 bits there
  // is no table.
  BITMAPCOREHEADER core{12, 4, 4, 1, 4};
  EXPECT_EQ(CoreHeaderSize(core), 104u);
  core.bcBitCount = 24;
  EXPECT_EQ(CoreHeaderSize(core), 40u);
}

TEST(DibUtils, HeaderCopiesKeepTheirTablesAndMasks) {
  // A 108-byte header whose colour table starts after it.
  std::vector<std::uint8_t> big = drawfix::InfoHeader(2, 2, 1, BI_RGB, {}, 2);
  // Byte 0 is the low byte of biSize. The filler 0xEE shows up in the output if the copy takes the
  // table from offset 40 instead of from biSize.
  big[0] = 108;
  big.resize(108, 0xEE);
  for (std::uint8_t b : {1, 2, 3, 0, 4, 5, 6, 0}) big.push_back(b);
  std::vector<std::uint8_t> out(60, 0);
  CopyInfoHeader(reinterpret_cast<BITMAPINFOHEADER*>(out.data()), reinterpret_cast<const BITMAPINFOHEADER*>(big.data()));
  EXPECT_EQ(out[0], 40);
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 40, out.begin() + 48),
            (std::vector<std::uint8_t>{1, 2, 3, 0, 4, 5, 6, 0}));

  // The header's 40 bytes and three masks of 4 make 52, and the masks must come over unchanged
  // although they sit where a colour table would.
  std::vector<std::uint8_t> fields = drawfix::InfoHeader(2, 2, 16, BI_BITFIELDS, {}, 0, {0xF800, 0x07E0, 0x1F});
  std::fill(out.begin(), out.end(), 0);
  CopyInfoHeader(reinterpret_cast<BITMAPINFOHEADER*>(out.data()), reinterpret_cast<const BITMAPINFOHEADER*>(fields.data()));
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 52), fields);

  // A core table stores three bytes per colour, while the entries after an info header need a
  // fourth, which is zero.
  std::vector<std::uint8_t> core = drawfix::CoreHeader(3, 2, 1, {{10, 20, 30, 0}, {40, 50, 60, 0}});
  core.resize(60, 0);
  CoreToInfoHeader(reinterpret_cast<BITMAPINFOHEADER*>(out.data()), reinterpret_cast<const BITMAPCOREHEADER*>(core.data()));
  const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(out.data());
  EXPECT_EQ(h->biSize, 40u);
  EXPECT_EQ(h->biWidth, 3);
  EXPECT_EQ(h->biHeight, 2);
  EXPECT_EQ(h->biBitCount, 1);
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 40, out.begin() + 48),
            (std::vector<std::uint8_t>{10, 20, 30, 0, 40, 50, 60, 0}));
}

// 0xF800 has eleven low zero bits and five set ones, so its shift is 11 and its maximum 31. An
// empty mask gives maximum 0, which the conversion must not divide by.
TEST(DibUtils, MaskShiftsAndAnEmptyMaskGivesAZeroChannel) {
  const DWORD masks[3] = {0xF800, 0, 0x001F};
  DWORD shifts[3], maxima[3];
  MaskShifts(masks, shifts, maxima);
  EXPECT_EQ(shifts[0], 11u);
  EXPECT_EQ(maxima[0], 31u);
  EXPECT_EQ(shifts[1], 0u);
  EXPECT_EQ(maxima[1], 0u);
  EXPECT_EQ(maxima[2], 31u);

  // 16 * 255 / 31 is 131.6, cut to 131. The output order is blue, green, red, and the six bytes of
  // the two pixels are padded with zeros to eight.
  const std::uint8_t source[4] = {0xFF, 0xFF, 0x10, 0x00};  // white, then blue 16/31
  std::uint8_t out[8] = {};
  Convert16To24(out, source, 2, 1, masks);
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 8), (std::vector<std::uint8_t>{0xFF, 0, 0xFF, 131, 0, 0, 0, 0}));
  // The standard 5-5-5 masks without a mask table.
  const std::uint8_t green[2] = {0xE0, 0x03};
  Convert16To24(out, green, 1, 1, nullptr);
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 3), (std::vector<std::uint8_t>{0, 0xFF, 0}));
}

TEST(DibUtils, APictureWithoutColumnsConvertsWithoutTouchingItsEmptyBuffers) {
  // Rows of no pixels: the source and destination buffers are empty, and an
  // empty buffer may be null (the row padding was once cleared through it).
  Convert16To24(nullptr, nullptr, 0, 3, nullptr);
  Convert32To24(nullptr, nullptr, 0, 3, nullptr);
}

// Source columns (or rows) the destination pixels [from, to) reach, pixel by pixel.
std::pair<long, long> Reference(long from, long to, long dst, long dst_size, long src, long src_size, long image) {
  // Starts as an inverted interval, so the first pixel sets both ends.
  long low = image, high = 0;
  for (long p = from; p < to; ++p) {
    // The destination pixel's extent, mapped through the stretch.
    const double a = src + (static_cast<double>(p) - dst) * src_size / dst_size;
    // A negative size swaps the two edges, hence the min and max below, while floor and ceil take
    // in partly covered source pixels. In "three to seven" the clip from 10 to 60 maps to 8 and
    // 29.43, giving columns 8 to 30.
    const double b = src + (static_cast<double>(p) + 1 - dst) * src_size / dst_size;
    low = std::min(low, static_cast<long>(std::floor(std::min(a, b))));
    high = std::max(high, static_cast<long>(std::ceil(std::max(a, b))));
  }
  // The "mirrored source" case starts at 39 with width -40 and so reaches -1, which is clamped to
  // 0.
  return {std::max(low, 0L), std::min(high, image)};
}

TEST(DibUtils, StretchMappingMatchesAPerPixelReference) {
  struct Case {
    const char* name;
    LONG dx, dy, dw, dh, sx, sy, sw, sh;
    RECT clip;
  } cases[] = {
      {"identity", 0, 0, 40, 30, 0, 0, 40, 30, {0, 0, 40, 30}},
      {"doubled", 10, 20, 80, 60, 0, 0, 40, 30, {10, 20, 90, 80}},
      {"halved, clipped", 0, 0, 20, 15, 0, 0, 40, 30, {5, 3, 17, 11}},
      {"mirrored across", 50, 0, -40, 30, 0, 0, 40, 30, {12, 4, 33, 20}},
      {"mirrored source", 0, 0, 40, 30, 39, 29, -40, -30, {0, 0, 40, 30}},
      {"three to seven", 3, 1, 70, 35, 5, 2, 30, 15, {10, 5, 60, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RECT source;
    StretchSteps steps;
    MapStretchRects(&source, &steps, c.dx, c.dy, c.dw, c.dh, c.sx, c.sy, c.sw, c.sh, c.clip, 40, 30, true);
    const auto columns = Reference(c.clip.left, c.clip.right, c.dx, c.dw, c.sx, c.sw, 40);
    const auto rows = Reference(c.clip.top, c.clip.bottom, c.dy, c.dh, c.sy, c.sh, 30);
    EXPECT_EQ(source.left, columns.first);
    EXPECT_EQ(source.right, columns.second);
    EXPECT_EQ(source.top, rows.first);
    EXPECT_EQ(source.bottom, rows.second);
  }
  RECT source;
  StretchSteps steps;
  // The steps are source edges in 32.32 fixed point, in the order left, top, right, bottom. With
  // an identity mapping they equal the clip.
  MapStretchRects(&source, &steps, 0, 0, 40, 30, 0, 0, 40, 30, RECT{0, 0, 40, 30}, 40, 30, true);
  EXPECT_EQ(steps.values[0], 0);
  EXPECT_EQ(steps.values[1], 0);
  EXPECT_EQ(steps.values[2], 40ll << 32);
  EXPECT_EQ(steps.values[3], 30ll << 32);
  MapStretchRects(&source, &steps, 0, 0, 40, 30, 0, 0, 40, 30, RECT{5, 6, 20, 25}, 40, 30, true);
  EXPECT_EQ(steps.values[0], 5ll << 32);
  EXPECT_EQ(steps.values[3], 25ll << 32);
}

TEST(DibUtils, ZeroSizesGiveAnEmptySourceBeforeAnyDivision) {
  struct Case {
    LONG dw, dh, sw, sh, sx, sy, image_width, image_height;
  } cases[] = {{0, 10, 10, 10, 0, 0, 10, 10}, {10, 0, 10, 10, 0, 0, 10, 10}, {10, 10, 0, 10, 0, 0, 10, 10},
               {10, 10, 10, 0, 0, 0, 10, 10}, {0, 0, 0, 0, 0, 0, 0, 0}};
  // The rectangle and steps start nonzero, so a return that leaves them untouched fails. ORing the
  // steps gives zero only if all four are zero.
  for (const auto& c : cases) {
    for (bool flag : {true, false}) {
      RECT source{1, 2, 3, 4};
      StretchSteps steps{{1, 2, 3, 4}};
      MapStretchRects(&source, &steps, 0, 0, c.dw, c.dh, c.sx, c.sy, c.sw, c.sh, RECT{0, 0, 10, 10}, c.image_width,
                      c.image_height, flag);
      EXPECT_TRUE(source.left >= source.right || source.top >= source.bottom);
      EXPECT_EQ(steps.values[0] | steps.values[1] | steps.values[2] | steps.values[3], 0);
    }
  }
}

}  // namespace
}  // namespace replaycore
