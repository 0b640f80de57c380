// The two run decoders against drawfix's encoders, and streams that break the
// coding's rules.
#include <gtest/gtest.h>

#include <random>

#include "drawfix/run_coding.h"
#include "elements/row_decoders.h"
#include "files/record_format.h"
#include "status/replay_exception.h"

namespace replaycore {
namespace {

using namespace ReplayException;
using drawfix::Bytes;
using drawfix::RunStream;

// Rows with long repeats, copies of the row above and noise, so every run kind occurs.
Bytes MixedRows(std::mt19937& random, std::uint32_t row_bytes, std::uint32_t rows) {
  Bytes image(static_cast<std::size_t>(row_bytes) * rows);
  for (std::uint32_t r = 0; r < rows; ++r) {
    // Style 0 copies the row above, 1 writes stretches of 70 equal bytes and 2 writes noise. The
    // first row has nothing above it, so style 0 falls through to noise there.
    const int style = random() % 3;
    for (std::uint32_t x = 0; x < row_bytes; ++x) {
      std::uint8_t& b = image[r * row_bytes + x];
      if (style == 0 && r > 0)
        b = image[(r - 1) * row_bytes + x];
      else if (style == 1)
        b = static_cast<std::uint8_t>((x / 70) * 17);
      else
        b = static_cast<std::uint8_t>(random());
    }
  }
  return image;
}

struct Shape {
  std::uint32_t row_bytes, rows;
};

TEST(RowDecoders, SeededRowsRoundTripThroughBothCodings) {
  // The widths sit at and beside 63 bytes and 189 bytes, which is 63 pixels of three bytes. Those
  // that do not divide by three, such as 5 or 191, leave filler at the end of each pixel row.
  const Shape shapes[] = {{0, 5}, {3, 1}, {4, 3}, {5, 4}, {63, 2}, {64, 7}, {189, 3}, {190, 2}, {191, 5}, {1000, 9}};
  for (unsigned seed = 1; seed <= 20; ++seed) {
    // The generator runs on through all the shapes, so an image depends on the ones before it;
    // repeating a failure takes the whole seed, not its shape alone.
    std::mt19937 random(seed);
    for (const Shape& s : shapes) {
      for (bool empty_runs : {false, true}) {
        if (empty_runs && s.row_bytes == 0) continue;  // an empty row has no runs to carry
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " R " << s.row_bytes << " N " << s.rows);
        const Bytes image = MixedRows(random, s.row_bytes, s.rows);
        drawfix::RunOptions options;
        options.empty_runs = empty_runs;
        const Bytes bytes = drawfix::EncodeByteRuns(image, s.row_bytes, s.rows, options);
        ASSERT_EQ(record::U32(bytes.data()), s.row_bytes);
        ASSERT_EQ(record::U32(bytes.data() + 4), s.rows);
        // The fill value exposes bytes that the decoder leaves unwritten. The decoder returns how
        // much of the stream it used, which must be everything after the 8-byte header.
        Bytes decoded(image.size(), 0xCD);
        EXPECT_EQ(DecodeByteRuns(bytes.data() + 8, bytes.size() - 8, s.row_bytes, s.rows, decoded.data()),
                  bytes.size() - 8);
        EXPECT_EQ(decoded, image);

        const Bytes pixels = drawfix::EncodePixelRuns(image, s.row_bytes, s.rows, options);
        // Only whole pixels survive this coding: of a 5-byte row, bytes 0 to 2 are kept and bytes
        // 3 and 4 become zero.
        Bytes expected = image;
        for (std::uint32_t r = 0; r < s.rows; ++r)  // filler bytes come out zeroed
          for (std::uint32_t x = s.row_bytes / 3 * 3; x < s.row_bytes; ++x) expected[r * s.row_bytes + x] = 0;
        // Without this refill the byte decoder's result would still be in the buffer and could
        // hide pixels that were never written.
        std::fill(decoded.begin(), decoded.end(), 0xCD);
        EXPECT_EQ(DecodePixelRuns(pixels.data() + 8, pixels.size() - 8, s.row_bytes, s.rows, decoded.data()),
                  pixels.size() - 8);
        EXPECT_EQ(decoded, expected);
      }
    }
  }
}

TEST(RowDecoders, HandBuiltRunsOfEveryCodeAndLength) {
  const std::uint8_t data[63] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Byte runs: R = 63 + 0 + 2 = 65 and a copy of the row above.
  Bytes stream = RunStream(65, 2)
                     .Literal(data, 63, drawfix::kLiteralHigh)
                     .Repeat(0, Bytes{7})
                     .Repeat(2, Bytes{9})
                     .CopyAbove(63)
                     .Literal(data, 2)
                     .Take();
  Bytes out(130);
  DecodeByteRuns(stream.data() + 8, stream.size() - 8, 65, 2, out.data());
  // The empty repeat carries a 7 but writes nothing, so byte 63 is already the 9 of the next run.
  // The second row starts at 65: its copy brings back the 1, and its two literal bytes land at 65
  // + 63 = 128 and at 129.
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[63], 9);
  EXPECT_EQ(out[64], 9);
  EXPECT_EQ(out[65], 1);
  EXPECT_EQ(out[128], 1);
  EXPECT_EQ(out[129], 2);
}

TEST(RowDecoders, BrokenStreamsAreOutOfRange) {
  const std::uint8_t unit[3] = {1, 2, 3};
  struct Case {
    const char* name;
    Bytes stream;  // with its R, N header
    bool pixels;
  };
  // Pixel runs count units of three bytes: three units are 9 bytes against a row of 6, and two are
  // 6 against a row of 9. A row of 2 bytes holds no whole pixel, so its hundred rows have no runs
  // at all.
  const Case cases[] = {
      {"byte copy in the first row", RunStream(4, 1).CopyAbove(4).Take(), false},
      {"pixel copy in the first row", RunStream(6, 1).CopyAbove(2).Take(), true},
      {"byte runs beyond the row", RunStream(4, 1).Repeat(5, Bytes{1}).Take(), false},
      {"pixel runs beyond the row", RunStream(6, 1).Repeat(3, unit).Take(), true},
      {"byte runs short of the row", RunStream(4, 1).Repeat(3, Bytes{1}).Take(), false},
      {"pixel runs short of the row", RunStream(9, 1).Repeat(2, unit).Take(), true},
      {"literal past the stream", RunStream(8, 1).Literal(unit, 3).Take(), false},
      {"repeat without its value", Bytes{1, 0, 0, 0, 1, 0, 0, 0, 0x41}, false},
      {"pixel repeat without its unit", Bytes{3, 0, 0, 0, 1, 0, 0, 0, 0x41, 7, 7}, true},
      {"rows of filler alone", Bytes{2, 0, 0, 0, 100, 0, 0, 0}, true},
      {"more rows than the stream can hold", Bytes{1, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0x41, 1}, false},
      {"R x N beyond 4 GiB", Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DWORD rows = record::U32(c.stream.data() + 4), row_bytes = record::U32(c.stream.data());
    const std::size_t size = c.stream.size() - 8;
    // The size check runs before the buffer is allocated, so an enormous R x N must be refused
    // there and not by a failed allocation. Streams whose sizes are plausible get past it and must
    // be refused by the decoder; either throw satisfies the case.
    EXPECT_THROW(
        {
          const std::uint64_t total = c.pixels ? CheckedPixelRunSize(row_bytes, rows, size)
                                               : CheckedByteRunSize(row_bytes, rows, size);
          Bytes out(static_cast<std::size_t>(total));
          if (c.pixels)
            DecodePixelRuns(c.stream.data() + 8, size, row_bytes, rows, out.data());
          else
            DecodeByteRuns(c.stream.data() + 8, size, row_bytes, rows, out.data());
        },
        OutOfRange);
  }
}

TEST(RowDecoders, EmptyRowsTakeNoTimeHoweverManyThereAre) {
  // Each row of R >= 1 needs a control byte, so only empty rows can be many.
  const std::uint8_t stream[1] = {0};
  // Zero bytes times 4294967295 rows is still zero, so no output is written and the null buffer
  // below is never touched. A decoder that stepped through the rows would loop over four billion
  // times here.
  EXPECT_EQ(CheckedByteRunSize(0, 0xFFFFFFFF, 0), 0u);
  EXPECT_EQ(DecodeByteRuns(stream, 0, 0, 0xFFFFFFFF, nullptr), 0u);
  EXPECT_EQ(DecodePixelRuns(stream, 0, 0, 0xFFFFFFFF, nullptr), 0u);
}

}  // namespace
}  // namespace replaycore
