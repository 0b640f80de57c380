// DIB builders: row sizes, headers of every depth and compression, and RLE
// bits that a small decoder written here turns back into the pattern.
#include <gtest/gtest.h>

#include <cstdlib>

#include "drawfix/dib_images.h"
#include "record_walk.h"

namespace drawfix {
namespace {

using testing::U16;
using testing::U32;

// A row is rounded up to a multiple of four bytes. 33 pixels of 1 bit need 5 bytes and take 8; 5
// pixels of 24 bits need 15 and take 16. A width of 0 gives 0, not a padded row.
TEST(DibImages, RowBytesAreWholeDwords) {
  struct {
    std::int32_t width;
    int bits;
    std::uint32_t row_bytes;
  } cases[] = {{33, 1, 8}, {5, 24, 16}, {7, 4, 4}, {9, 4, 8}, {3, 8, 4}, {5, 16, 12}, {3, 32, 12}, {0, 24, 0}};
  for (const auto& c : cases) EXPECT_EQ(DibRowBytes(c.width, c.bits), c.row_bytes) << c.width << "x" << c.bits;
}

// The info is the 40-byte header plus four bytes for each colour table entry or mask: 2 entries
// make 48, 16 make 104, 256 make 1064, and three masks make 52. A negative height must be kept as
// it is in the header.
TEST(DibImages, HeadersCarryDepthCompressionTableAndMasks) {
  struct {
    int bits;
    DWORD compression;
    std::int32_t height;
    std::size_t info_size;
  } cases[] = {{1, BI_RGB, 3, 48},        {4, BI_RGB, 3, 104},      {8, BI_RGB, -3, 1064}, {8, BI_RLE8, 3, 1064},
               {4, BI_RLE4, 3, 104},      {16, BI_RGB, 3, 40},      {16, BI_BITFIELDS, 3, 52},
               {24, BI_RGB, -3, 40},      {32, BI_BITFIELDS, 3, 52}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bits << " bits, compression " << c.compression);
    const DibFixture dib = PatternDib(10, c.height, c.bits, c.compression);
    ASSERT_EQ(dib.info.size(), c.info_size);
    EXPECT_EQ(U32(dib.info, 0), 40u);
    EXPECT_EQ(static_cast<std::int32_t>(U32(dib.info, 8)), c.height);
    EXPECT_EQ(U16(dib.info, 14), static_cast<unsigned>(c.bits));
    EXPECT_EQ(U32(dib.info, 16), c.compression);
    // Run-length bits have no size that follows from the dimensions, so the header has to state
    // it. Otherwise the size is three padded rows whatever the sign of the height: 10 pixels of 24
    // bits give 32 bytes a row, 96 in all.
    if (c.compression == BI_RLE8 || c.compression == BI_RLE4)
      EXPECT_EQ(U32(dib.info, 20), dib.bits.size());
    else
      EXPECT_EQ(dib.bits.size(), DibRowBytes(10, c.bits) * 3u);
  }
  // The masks start at 40 in the order red, green, blue, so 44 holds the green one, six bits wide
  // in the 565 layout.
  EXPECT_EQ(U32(PatternDib(2, 2, 16, BI_BITFIELDS).info, 44), 0x07E0u);
  EXPECT_EQ(U32(PatternDib(2, 2, 32, BI_BITFIELDS).info, 40), 0xFF0000u);
  // RLE4 needs 4-bit pixels, and bit fields need 16 or 32 bits.
  EXPECT_THROW(PatternDib(2, 2, 8, BI_RLE4), std::invalid_argument);
  EXPECT_THROW(PatternDib(2, 2, 24, BI_BITFIELDS), std::invalid_argument);
}

// Decodes RLE8 or RLE4 bits into width × rows indices (no deltas: the
// encoder writes none); empty on a fault.
Bytes DecodeRle(const Bytes& bits, std::int32_t width, std::int32_t rows, bool four) {
  // Pixels that no code reaches keep 0xEE, so a row that ends early does not pass for one filled
  // with index 0.
  Bytes out(static_cast<std::size_t>(width) * rows, 0xEE);
  std::size_t at = 0;
  std::int32_t x = 0, y = 0;
  // Refuses a pixel outside the bitmap. x does not wrap to the next row, so a run that crosses the
  // right edge counts as a fault.
  auto put = [&](std::uint8_t v) {
    if (x >= width || y >= rows) return false;
    out[static_cast<std::size_t>(y) * width + x++] = v;
    return true;
  };
  while (at + 1 < bits.size()) {
    const std::uint8_t n = bits[at], v = bits[at + 1];
    at += 2;
    // A count other than 0 repeats the second byte. In RLE4 its two halves alternate, high half
    // first: 5, 0x12 gives 1, 2, 1, 2, 1.
    if (n) {
      for (int i = 0; i < n; ++i)
        if (!put(four ? (i % 2 ? v & 15 : v >> 4) : v)) return {};
      continue;
    }
    if (v == 0) {
      x = 0;
      ++y;
    } else if (v == 1) {
      // The end-of-bitmap code must be the last pair; bytes after it are a fault.
      return at == bits.size() ? out : Bytes{};
    } else if (v == 2) {
      return {};
    } else {
      // A stretch of v literal pixels, two to a byte in RLE4, so 5 pixels take 3 bytes.
      const std::size_t bytes = four ? (v + 1) / 2 : v;
      for (int i = 0; i < v; ++i) {
        const std::uint8_t b = bits.at(at + (four ? i / 2 : i));
        if (!put(four ? (i % 2 ? b & 15 : b >> 4) : b)) return {};
      }
      // Literal bytes are padded to an even count, so 3 bytes move the position on by 4. Without
      // this the next code would be read from the padding.
      at += (bytes + 1) / 2 * 2;
    }
  }
  // The bits ran out before an end-of-bitmap code.
  return {};
}

// Builds the same pattern coded and plain and compares them index by index. The odd widths leave
// half a byte unused at the end of a 4-bit row.
TEST(DibImages, RleBitsDecodeToThePatternOfTheUncodedDib) {
  for (const int bits : {4, 8}) {
    for (const std::int32_t width : {1, 2, 5, 17, 40}) {
      SCOPED_TRACE(::testing::Message() << bits << " bits, width " << width);
      const DibFixture coded = PatternDib(width, 3, bits, bits == 8 ? BI_RLE8 : BI_RLE4, 2);
      const DibFixture plain = PatternDib(width, 3, bits, BI_RGB, 2);
      const Bytes indices = DecodeRle(coded.bits, width, 3, bits == 4);
      ASSERT_FALSE(indices.empty());
      const std::uint32_t stride = DibRowBytes(width, bits);
      for (std::int32_t r = 0; r < 3; ++r)
        for (std::int32_t x = 0; x < width; ++x) {
          // The plain rows are padded and the decoded ones are not, so the two are indexed
          // differently. For 4 bits, x = 3 falls in byte 1, in its low half.
          const std::uint8_t byte = plain.bits[r * stride + x * bits / 8];
          const unsigned expected = bits == 8 ? byte : (x % 2 ? byte & 15 : byte >> 4);
          EXPECT_EQ(indices[static_cast<std::size_t>(r) * width + x], expected) << r << "," << x;
        }
    }
  }
}

// Four 1s become a run, 2 to 5 a literal stretch of even length that needs no padding, and the two
// 6s a run again. The last row closes with the end-of-bitmap code alone, without an end-of-row
// code before it.
TEST(DibImages, RunsAndStretchesMixInRle8) {
  const Bytes pixels = {1, 1, 1, 1, 2, 3, 4, 5, 6, 6};
  EXPECT_EQ(EncodeRle8(pixels, 10, 1), (Bytes{4, 1, 0, 4, 2, 3, 4, 5, 2, 6, 0, 1}));
}

// A positive height means that the bottom row is stored first. Seven pixels take 21 bytes, padded
// to 24 a row.
TEST(DibImages, PhotoRowsAre24BitBottomUp) {
  const DibFixture photo = PhotoDib(7, 4);
  EXPECT_EQ(U16(photo.info, 14), 24u);
  EXPECT_EQ(static_cast<std::int32_t>(U32(photo.info, 8)), 4);
  EXPECT_EQ(photo.bits.size(), 24u * 4);
}

}  // namespace
}  // namespace drawfix
