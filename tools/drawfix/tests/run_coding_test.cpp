// The encoders against a small decoder written here from the coding rules.
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "drawfix/run_coding.h"
#include "run_decode.h"

namespace drawfix {
namespace {

using testing::Decode;

// Rows mixing flat stretches, rows like the one above and noise.
Bytes RandomImage(std::mt19937& random, std::size_t row_bytes, std::size_t rows) {
  Bytes image(row_bytes * rows);
  // The loop over i has no step of its own: the innermost loop advances i together with k. Since n
  // is at least 1, each pass moves on.
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t i = 0; i < row_bytes;) {
      // Stretches of up to 200 bytes go past the 63-unit limit of one run, and the minimum keeps a
      // stretch inside its row.
      const std::size_t n = std::min<std::size_t>(row_bytes - i, 1 + random() % 200);
      const unsigned mode = random() % 3;
      const std::uint8_t value = static_cast<std::uint8_t>(random());
      for (std::size_t k = 0; k < n; ++k, ++i) {
        std::uint8_t& b = image[r * row_bytes + i];
        // Row 0 has nothing above it, so mode 1 falls through to noise there.
        b = mode == 0 ? value : mode == 1 && r ? image[(r - 1) * row_bytes + i] : static_cast<std::uint8_t>(random());
      }
    }
  return image;
}

TEST(RunCoding, SeededRandomRowsRoundTripThroughBothCodings) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    std::mt19937 random(seed);
    const std::size_t row_bytes = 1 + random() % 400, rows = 1 + random() % 12;
    const Bytes image = RandomImage(random, row_bytes, rows);
    // Even seeds turn on the option that EmptyRunsAndBothLiteralCodesAppear uses, so both forms of
    // output are round-tripped.
    const RunOptions options{seed % 2 == 0};
    SCOPED_TRACE(::testing::Message() << "seed " << seed << " R " << row_bytes << " N " << rows);
    const auto bytes = Decode(EncodeByteRuns(image, row_bytes, rows, options), 1);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, image);
    // Filler bytes are not coded: the decoder leaves them 0.
    Bytes expected = image;
    // Rounds the row down to whole pixels: for 8 bytes, 8 / 3 * 3 is 6, so bytes 6 and 7 are
    // expected as 0.
    for (std::size_t r = 0; r < rows; ++r)
      for (std::size_t i = row_bytes / 3 * 3; i < row_bytes; ++i) expected[r * row_bytes + i] = 0;
    const auto pixels = Decode(EncodePixelRuns(image, row_bytes, rows, options), 3);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(*pixels, expected);
  }
}

TEST(RunCoding, RunsStopAt63AndRowsAfterTheFirstCopyFromAbove) {
  const Bytes flat(200, 7);
  // After the two little-endian sizes, 100 units split into 63 + 37. A repeat carries its value
  // byte, while a copy is the control byte alone.
  const Bytes block = EncodeByteRuns(flat, 100, 2);
  // Row 0: repeats of 63, 37; row 1: copies of 63, 37.
  const Bytes expected = {100, 0, 0, 0, 2, 0, 0, 0, 0x40 | 63, 7, 0x40 | 37, 7, 63, 37};
  EXPECT_EQ(block, expected);
}

TEST(RunCoding, EmptyRunsAndBothLiteralCodesAppear) {
  const Bytes image = {1, 2, 3, 4, 5, 6};
  // A control byte with length 0 covers no units, yet an empty repeat still carries its value, as
  // in 0x40, 1. Row 0 uses literal code 0x80 and row 1 uses 0xC0; the decoder treats them alike.
  const Bytes block = EncodeByteRuns(image, 3, 2, {true});
  const Bytes expected = {3, 0, 0, 0, 2, 0, 0, 0, 0x40, 1, 0x80, 0x83, 1, 2, 3,
                          0x00, 0x40, 4, 0xC0, 0xC3, 4, 5, 6};
  EXPECT_EQ(block, expected);
  EXPECT_EQ(*Decode(block, 1), image);
}

TEST(RunCoding, HandBuiltStreamsCarryWhatTheyAreGiven) {
  const std::uint8_t unit[] = {9, 8, 7};
  // Seven bytes hold two whole three-byte units: one repeated, one literal. The seventh byte has
  // no code and decodes as 0.
  RunStream stream(7, 1);
  stream.Repeat(1, unit).Literal(unit, 1, kLiteralHigh);
  EXPECT_EQ(*Decode(stream.bytes(), 3), (Bytes{9, 8, 7, 9, 8, 7, 0}));
  RunStream broken(3, 1);
  broken.CopyAbove(3);  // a copy in the first row
  EXPECT_FALSE(Decode(broken.bytes(), 1));
}

TEST(RunCoding, ImageOfAnotherSizeIsRefused) {
  // Two rows of two bytes need 4 bytes, so 5 must throw.
  EXPECT_THROW(EncodeByteRuns(Bytes(5), 2, 2), std::invalid_argument);
}

}  // namespace
}  // namespace drawfix
