// Frame bitmaps read for drawing: the colours a palette takes, and resources
// whose header, colour table or pixels reach past their end.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "drawing/frame_bitmap.h"
#include "platform/byte_order.h"

namespace inkwizard::testing {
namespace {

// Lays out a 40-byte header, then the table at 4 bytes an entry, then the pixels. The header's
// colour count and the table's real length are separate arguments, so a case can make them
// disagree. A negative height is stored as its 32-bit pattern.
std::vector<std::uint8_t> Bitmap(int width, int height, int bits, std::uint32_t colours_used, std::size_t table,
                                 std::size_t pixels) {
  std::vector<std::uint8_t> bytes(40 + table * 4 + pixels, 0);
  platform::store_le32(bytes.data(), 40);
  platform::store_le32(bytes.data() + 4, static_cast<std::uint32_t>(width));
  platform::store_le32(bytes.data() + 8, static_cast<std::uint32_t>(height));
  platform::store_le16(bytes.data() + 12, 1);
  platform::store_le16(bytes.data() + 14, static_cast<std::uint16_t>(bits));
  platform::store_le32(bytes.data() + 32, colours_used);
  // Only the first byte of entry i is set, so entry 3 reads back with blue 3; a table read from
  // the wrong offset would give another number.
  for (std::size_t i = 0; i < table; ++i) bytes[40 + i * 4] = static_cast<std::uint8_t>(i);
  return bytes;
}

TEST(FrameBitmaps, PaletteColoursFollowTheHeaderOrTheDepth) {
  EXPECT_EQ(PaletteColourCount(1, 0), 2u);
  EXPECT_EQ(PaletteColourCount(4, 0), 16u);
  EXPECT_EQ(PaletteColourCount(8, 0), 256u);
  EXPECT_EQ(PaletteColourCount(8, 16), 16u);
  for (WORD bits : {16, 24, 32}) EXPECT_EQ(PaletteColourCount(bits, 0), 0u) << bits;
}

TEST(FrameBitmaps, WholeBitmapsAreReadAndCutOnesRefused) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    bool readable;
  };
  // 8 by 2 pixels at 8 bits: rows of 8 bytes.
  std::vector<std::uint8_t> whole = Bitmap(8, 2, 8, 16, 16, 16);
  // The whole bitmap is 40 + 64 + 16 = 120 bytes, so this one has 119.
  std::vector<std::uint8_t> short_bits(whole.begin(), whole.end() - 1);
  // Keeps ten of the sixteen entries the header announces, 80 bytes in all.
  std::vector<std::uint8_t> short_table(whole.begin(), whole.begin() + 40 + 10 * 4);
  std::vector<std::uint8_t> short_header(whole.begin(), whole.begin() + 39);
  std::vector<std::uint8_t> huge_header = whole;
  // Adding the 64 table bytes to this size passes the largest signed 32-bit number, so a bounds
  // check that wraps would let it through.
  platform::store_le32(huge_header.data(), 0x7FFFFFF0);
  // Pixel bytes are exact: 4 pixels at 24 bits make 12-byte rows, twice 24. With 300 colours, 2
  // pixels pad to 4 bytes, so only the colour count is left to refuse.
  const Case cases[] = {
      {"a whole 8-bit bitmap with 16 colours", whole, true},
      {"one byte of pixels missing", short_bits, false},
      {"the colour table cut", short_table, false},
      {"the header cut", short_header, false},
      {"a header that claims more than the resource", huge_header, false},
      {"a 24-bit bitmap draws without a table", Bitmap(4, 2, 24, 0, 0, 24), true},
      {"a 32-bit bitmap draws without a table", Bitmap(4, 2, 32, 0, 0, 32), true},
      {"a 16-bit bitmap draws without a table", Bitmap(4, 2, 16, 0, 0, 16), true},
      {"more than 256 colours", Bitmap(2, 1, 8, 300, 300, 4), false},
      {"a top-down bitmap", Bitmap(8, -2, 8, 2, 2, 16), true},
  };
  for (const auto& c : cases) {
    auto frame = ReadFrameBitmap(c.bytes);
    EXPECT_EQ(frame.has_value(), c.readable) << c.what;
  }
  auto frame = ReadFrameBitmap(whole);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->colours.size(), 16u);
  EXPECT_EQ(frame->colours[3].rgbBlue, 3);
  EXPECT_EQ(frame->bits_offset, 40u + 64u);
}

}  // namespace
}  // namespace inkwizard::testing
