/*
 * Checks the run-length decoder in two ways: against rows worked out by hand, and against itself
 * when it is resumed from saved states. Decode runs one decoder from the start of a stream and
 * collects its rows in stream order, which serves as the reference for both tests. The second test
 * walks the same stream with SkipRow, saving the state before each row, and then restores those
 * states in other decoders. Together they require skipping and decoding to leave the decoder at
 * the same place.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "dib/rle_decoder.h"

namespace bandrast {
namespace {

using Depth = BrsRleDecoder::Depth;
using Rows = std::vector<std::vector<int>>;

Rows Decode(const std::vector<std::uint8_t>& stream, Depth depth, int width, int rows) {
  BrsRleDecoder decoder(stream, depth, width);
  Rows out;
  for (int r = 0; r < rows; ++r) {
    // Each row starts as 0xEE, so a pixel that DecodeRow fails to write shows up as 238 instead of
    // passing for index 0.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width), 0xEE);
    decoder.DecodeRow(row.data());
    out.emplace_back(row.begin(), row.end());
  }
  return out;
}

struct RleCase {
  const char* what;
  Depth depth;
  int width;
  std::vector<std::uint8_t> stream;
  // The number of expected rows also sets how many rows are decoded, so an extra row of zeros asks
  // what follows the end of the bitmap.
  Rows expected;
};

TEST(DibRle, DecodesRunsEscapesAndBoundedStreams) {
  // In the one-row delta case the run 01 06 leaves the position at column 1; 00 02 02 01 adds 2
  // columns and 1 row, so the run 02 03 fills columns 3 and 4 of the next row. Both rows are 0
  // wherever nothing was drawn.
  const std::vector<RleCase> cases = {
      {"an encoded run then end of line leaves the rest 0", Depth::kRle8, 6, {0x03, 0x05, 0x00, 0x00},
       {{5, 5, 5, 0, 0, 0}}},
      {"end of bitmap at the start of a row: that row and all later ones are 0", Depth::kRle8, 3,
       {0x00, 0x01, 0x03, 0x07}, {{0, 0, 0}, {0, 0, 0}}},
      {"an RLE4 run alternates the high and the low nibble", Depth::kRle4, 5, {0x05, 0x12, 0x00, 0x00},
       {{1, 2, 1, 2, 1}}},
      {"an RLE4 run starting at column 3 is cut at the row end", Depth::kRle4, 5,
       {0x00, 0x02, 0x03, 0x00, 0x05, 0x12, 0x00, 0x00}, {{0, 0, 0, 1, 2}}},
      {"an absolute run skips its pad byte", Depth::kRle8, 5,
       {0x00, 0x03, 0x07, 0x08, 0x09, 0x00, 0x02, 0x04, 0x00, 0x00}, {{7, 8, 9, 4, 4}}},
      {"an RLE4 absolute run of 3 pixels takes the high nibble of its last byte", Depth::kRle4, 4,
       {0x00, 0x03, 0x12, 0x3F, 0x00, 0x00}, {{1, 2, 3, 0}}},
      {"a delta down one row continues at its target column", Depth::kRle8, 8,
       {0x01, 0x06, 0x00, 0x02, 0x02, 0x01, 0x02, 0x03, 0x00, 0x00},
       {{6, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 3, 3, 0, 0, 0}}},
      {"a delta over two rows leaves a whole row 0", Depth::kRle8, 3,
       {0x01, 0x04, 0x00, 0x02, 0x01, 0x02, 0x01, 0x05, 0x00, 0x00},
       {{4, 0, 0}, {0, 0, 0}, {0, 0, 5}}},
      {"a delta past the row end stops at the row end", Depth::kRle8, 4,
       {0x00, 0x02, 0x09, 0x00, 0x01, 0x07, 0x00, 0x00, 0x02, 0x03, 0x00, 0x00}, {{0, 0, 0, 0}, {3, 3, 0, 0}}},
      {"an encoded run past the row end stops there", Depth::kRle8, 4, {0x0A, 0x09, 0x00, 0x00, 0x01, 0x02},
       {{9, 9, 9, 9}, {2, 0, 0, 0}}},
      {"an absolute run past the row end is skipped whole", Depth::kRle8, 2,
       {0x00, 0x04, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x01, 0x05, 0x00, 0x00}, {{1, 2}, {5, 0}}},
      {"a stream that stops inside a code ends the bitmap", Depth::kRle8, 6, {0x04, 0x07, 0x00},
       {{7, 7, 7, 7, 0, 0}, {0, 0, 0, 0, 0, 0}}},
      {"an absolute run whose bytes are missing ends the bitmap", Depth::kRle8, 4, {0x02, 0x01, 0x00, 0x05, 0x09, 0x09},
       {{1, 1, 0, 0}, {0, 0, 0, 0}}},
      {"a delta cut short ends the bitmap", Depth::kRle4, 4, {0x02, 0x11, 0x00, 0x02, 0x01}, {{1, 1, 0, 0}, {0, 0, 0, 0}}},
      {"an empty stream gives index 0 everywhere", Depth::kRle4, 3, {}, {{0, 0, 0}}},
  };
  for (const RleCase& c : cases) {
    EXPECT_EQ(Decode(c.stream, c.depth, c.width, static_cast<int>(c.expected.size())), c.expected) << c.what;
  }
}

// Rows decoded from states saved in a skipping pass equal the rows of one
// sequential decode, whatever the stream holds.
TEST(DibRle, RowsDecodedFromSavedStatesMatchASequentialDecode) {
  // The fixed seed makes a failing round repeat on the next run.
  std::mt19937 random(20261214);
  for (int round = 0; round < 400; ++round) {
    const Depth depth = round % 2 ? Depth::kRle4 : Depth::kRle8;
    const int width = 1 + static_cast<int>(random() % 24);
    const int rows = 1 + static_cast<int>(random() % 8);
    // The length runs from 0 to 95 bytes, so empty streams and streams that stop inside a code
    // occur as well.
    std::vector<std::uint8_t> stream(random() % 96);
    for (auto& b : stream) {
      // Mostly small values so that escapes and short runs are common.
      b = static_cast<std::uint8_t>(random() % 4 == 0 ? random() : random() % 6);
    }
    const Rows sequential = Decode(stream, depth, width, rows);
    BrsRleDecoder pass(stream, depth, width);
    std::vector<BrsRleDecoder::State> states;
    for (int r = 0; r < rows; ++r) {
      // The state is taken before the skip, so states[r] is the position at the start of row r,
      // including a delta still under way from an earlier row.
      states.push_back(pass.state());
      pass.SkipRow();
    }
    // Going from the last row to the first with a new decoder each time leaves the restored state
    // as the sole source of position; nothing can carry over from the row before.
    for (int r = rows - 1; r >= 0; --r) {
      BrsRleDecoder decoder(stream, depth, width);
      decoder.Restore(states[static_cast<std::size_t>(r)]);
      std::vector<std::uint8_t> row(static_cast<std::size_t>(width), 0xEE);
      decoder.DecodeRow(row.data());
      ASSERT_EQ(std::vector<int>(row.begin(), row.end()), sequential[static_cast<std::size_t>(r)])
          << "round " << round << " row " << r;
    }
  }
}

}  // namespace
}  // namespace bandrast
