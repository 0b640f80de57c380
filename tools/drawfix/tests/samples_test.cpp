// The built-in jobs hold what they promise: every record kind, 4/1 records
// naming 4/0 records, images that decode to their DIBs, objects of each kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>

#include "drawfix/samples.h"
#include "record_walk.h"
#include "run_decode.h"

namespace drawfix {
namespace {

using testing::U16;
using testing::U32;

TEST(Samples, EveryKindPageHoldsEachRecordKindAndEndsWithTheEndRecord) {
  const RecordedJob job = EveryKindJob();
  const auto records = testing::Walk(job.page);
  // A set ignores order and repeats, so records may be added or moved freely as long as the kinds
  // stay the same.
  std::set<unsigned> types;
  for (const auto& r : records) types.insert(r.type);
  const std::set<unsigned> expected = {0x0000, 0x0100, 0x0101, 0x0201, 0x0301, 0x0401, 0x0501, 0x0601, 0x0701,
                                       0x0801, 0x0901, 0x0A01, 0x0002, 0x0102, 0x0003, 0x0004, 0x0104, 0x0005, 0x00FF};
  EXPECT_EQ(types, expected);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().type, 0x00FFu);
  // The end record is just its two-byte type, so this also proves that nothing follows it in the
  // file.
  EXPECT_EQ(records.back().offset + 2u, job.page.size());
}

TEST(Samples, ReuseRecordsNameStretchRecordStarts) {
  for (const std::string_view name : {"every-kind", "demo"}) {  // the bench page is checked below
    SCOPED_TRACE(std::string(name));
    const RecordedJob job = *Sample(name);
    // Filled while walking forward, so a 4/1 record passes only if the 4/0 record it names comes
    // earlier in the page. The field at 42 is a file offset that must hit a record's start
    // exactly.
    std::set<std::uint32_t> stretches;
    int reuses = 0;
    for (const auto& r : testing::Walk(job.page)) {
      if (r.type == 0x0004) stretches.insert(r.offset);
      if (r.type == 0x0104) {
        EXPECT_TRUE(stretches.count(U32(job.page, r.offset + 42)));
        ++reuses;
      }
    }
    // Without this the test would pass on a page that holds no 4/1 record at all.
    EXPECT_GT(reuses, 0);
  }
}

TEST(Samples, RunCodedImagesDecodeToRowsOfEveryRemainderByThree) {
  const RecordedJob job = EveryKindJob();
  std::set<unsigned> remainders;
  for (const auto& r : testing::Walk(job.page)) {
    if (r.type != 0x0003 && r.type != 0x0004) continue;
    // Size of the fixed part. Its last eight bytes are the lengths of the two blocks that follow,
    // so they sit at 26 and 30 in a 3/0 record and at 42 and 46 in a 4/0 record.
    const std::size_t fixed = r.type == 0x0003 ? 34 : 50;
    const std::uint32_t p = U32(job.page, r.offset + fixed - 8), q = U32(job.page, r.offset + fixed - 4);
    // The first block, p bytes long, begins with the DIB header; the image block comes straight
    // after it.
    const std::size_t image = r.offset + fixed + p;
    // Skips records without image bytes and images whose leading word is 0. For the rest, that
    // word is not part of the run-coded block, which starts two bytes later.
    if (q == 0 || U16(job.page, image) == 0) continue;
    const Bytes block(job.page.begin() + image + 2, job.page.begin() + image + q);
    const auto decoded = testing::Decode(block, 3);
    ASSERT_TRUE(decoded) << "record at " << r.offset;
    const std::uint32_t row_bytes = U32(block, 0);
    remainders.insert(row_bytes % 3);
    // The header's rows match the decoded size.
    const std::int32_t height = static_cast<std::int32_t>(U32(job.page, r.offset + fixed + 8));
    EXPECT_EQ(decoded->size(), static_cast<std::size_t>(row_bytes) * (height < 0 ? -height : height));
  }
  // Rows with remainder 1 or 2 end in bytes that belong to no whole pixel, so all three cases must
  // appear in the page to exercise the tail handling.
  EXPECT_EQ(remainders, (std::set<unsigned>{0, 1, 2}));
}

TEST(Samples, ObjectFilesHoldPensAndSolidHatchedAndPatternBrushes) {
  const RecordedJob job = EveryKindJob();
  const Bytes& o = job.objects;
  EXPECT_EQ(Bytes(o.begin(), o.begin() + 8), (Bytes{0x4F, 0x45, 0x0C, 0x00, 0x00, 0x03, 0x00, 0x03}));
  std::map<unsigned, std::uint32_t> lengths_by_style;  // pen: 0x100
  // Objects start after a 12-byte header. Each is a four-byte length and then that many bytes, so
  // a 10-byte pen at 12 puts the next object at 26.
  for (std::size_t at = 12; at < o.size();) {
    const std::uint32_t length = U32(o, at);
    // An assertion, not an expectation: a length running past the end would send the reads below
    // outside the file.
    ASSERT_LE(at + 4 + length, o.size());
    // A length of 10 marks a pen. Other objects are brushes, whose first word is the style: 0
    // solid, 2 hatched, 3 pattern. Objects of the same style share one key, so the map shows kinds
    // and not counts.
    lengths_by_style[length == 10 ? 0x100 : U16(o, at + 4)] = length;
    at += 4 + length;
  }
  EXPECT_EQ(lengths_by_style, (std::map<unsigned, std::uint32_t>{{0x100, 10}, {0, 12}, {2, 12}, {3, 52 + 16}}));
}

TEST(Samples, BenchPageIsA4At720DpiWithAFullPagePhoto) {
  const RecordedJob job = BenchPageJob();
  const auto records = testing::Walk(job.page);
  // Stops here if the page is too short, because records[0] and records[1] are read below.
  ASSERT_GE(records.size(), 3u);
  const std::uint32_t at = records[0].offset;
  EXPECT_EQ(records[0].type, 0x0004u);
  // A4 is 210 x 297 mm, which at 720 dots per inch is 5952.8 x 8418.9 dots, rounded to 5953 x
  // 8419.
  EXPECT_EQ(U16(job.page, at + 6), 5953u);   // bounds right
  EXPECT_EQ(U16(job.page, at + 8), 8419u);   // bounds bottom
  // The DIB header starts at 50, right after the fixed part of a 4/0 record; width, height and bit
  // count lie 4, 8 and 14 bytes into it.
  EXPECT_EQ(U32(job.page, at + 50 + 4), 2000u);  // biWidth
  EXPECT_EQ(U32(job.page, at + 50 + 8), 3000u);  // biHeight
  EXPECT_EQ(U16(job.page, at + 50 + 14), 24u);
  EXPECT_EQ(records[1].type, 0x0104u);
  // The second record reuses the photo by naming the first record's file offset.
  EXPECT_EQ(U32(job.page, records[1].offset + 42), at);
  std::map<unsigned, int> counts;
  for (const auto& r : records) ++counts[r.type];
  EXPECT_GE(counts[0x0005], 100);
  EXPECT_GE(counts[0x0100], 10);
  EXPECT_EQ(records.back().type, 0x00FFu);
}

// The bounds of a drawing record: left, top, right, bottom; none for state records.
std::optional<std::array<int, 4>> Bounds(const Bytes& page, const testing::Record& r) {
  const auto s16 = [&](std::size_t at) { return static_cast<int>(static_cast<std::int16_t>(U16(page, r.offset + at))); };
  const unsigned cls = r.type & 0xFF, sub = r.type >> 8;
  // Class 0 stores a position and a size, so the far edges are sums. The results of this function
  // have exclusive right and bottom edges.
  if (cls == 0) return std::array<int, 4>{s16(2), s16(4), s16(2) + s16(6), s16(4) + s16(8)};
  // The stored corner is itself a drawn pixel, so one is added: a corner at 240 gives an edge at
  // 241. The 2/0 record below is a single pixel, one wide and one high.
  if (cls == 2 && sub == 1) return std::array<int, 4>{s16(2), s16(4), s16(6) + 1, s16(8) + 1};
  if (cls == 2) return std::array<int, 4>{s16(2), s16(4), s16(2) + 1, s16(4) + 1};
  if ((cls == 1 && sub >= 3) || cls == 3 || cls == 4 || cls == 5)
    return std::array<int, 4>{s16(2), s16(4), s16(6), s16(8)};
  return std::nullopt;
}

// The demo and photo pages are pages, not stamps: their drawing spreads over
// the printable area of an A4 sheet at 360 dpi (2880 x 3968 dots) and stays
// inside it, under a title in large letters.
TEST(Samples, DemoAndPhotoPagesSpreadOverTheSheetUnderATitle) {
  for (const std::string_view name : {"demo", "photo", "photo-whole"}) {
    SCOPED_TRACE(std::string(name));
    const RecordedJob job = *Sample(name);
    // Starts inside out, with the minima at the largest 16-bit value and the maxima at the
    // smallest, so the first drawing record replaces all four.
    std::array<int, 4> all{32767, 32767, -32768, -32768};
    int texts = 0, tallest = 0, tallest_top = 0;
    for (const auto& r : testing::Walk(job.page)) {
      const auto b = Bounds(job.page, r);
      if (!b) continue;
      all = {std::min(all[0], (*b)[0]), std::min(all[1], (*b)[1]), std::max(all[2], (*b)[2]), std::max(all[3], (*b)[3])};
      // All drawing records widen the extent above, but just class 5, the text records, carry a
      // font to measure.
      if ((r.type & 0xFF) != 5) continue;
      ++texts;
      // The font block's header: the glyph height at 22.
      const std::size_t block = r.offset + 81 + U32(job.page, r.offset + 67);
      const auto font = testing::Decode(Bytes(job.page.begin() + block, job.page.begin() + block + U32(job.page, r.offset + 71)), 1);
      ASSERT_TRUE(font);
      const int height = static_cast<int>(U16(*font, 22));
      // Strictly greater, so among equally tall texts the first one in the page supplies the top.
      if (height > tallest) tallest = height, tallest_top = (*b)[1];
    }
    EXPECT_GE(all[0], 0);
    EXPECT_GE(all[1], 0);
    // Equality is allowed because the right and bottom edges are exclusive: 2880 means the last
    // dot used is 2879.
    EXPECT_LE(all[2], 2880);
    EXPECT_LE(all[3], 3968);
    // The drawing must span at least nine tenths of each side: 2592 dots across and 3571 down.
    EXPECT_GE(all[2] - all[0], 2880 * 9 / 10);
    EXPECT_GE(all[3] - all[1], 3968 * 9 / 10);
    EXPECT_GE(texts, 5);
    EXPECT_GE(tallest, 96);         // 6.8 mm at 360 dpi
    EXPECT_LT(tallest_top, 3968 / 10);  // at the top of the page
  }
}

TEST(Samples, NamesGiveTheirJobsAndUnknownNamesNothing) {
  // The order of the names is compared too, so a new sample has to be added here in its place.
  EXPECT_EQ(SampleNames(), (std::vector<std::string_view>{"every-kind", "demo", "bench-page", "photo", "photo-whole",
                                                          "photo-broken"}));
  EXPECT_EQ(Sample("demo")->page, DemoJob().page);
  // Names match exactly: a space in place of the hyphen finds no job.
  EXPECT_FALSE(Sample("every kind"));
}

}  // namespace
}  // namespace drawfix
