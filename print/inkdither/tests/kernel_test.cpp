// The kernels: spread shapes, error-line resets, activity windows, error
// conservation, white pages, threads, and one plane checksum per protocol run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

#include "halftone/dispatcher.h"
#include "kernels/error_diffusion.h"
#include "kernels/kernels.h"
#include "tests/test_support.h"

namespace inkdither::testdriver {
namespace {

// Expected taps written as the shapes are described: "offset:weight" or
// "from..to:weight", weight "h" for half; "own" and "carry" apart.
struct ShapeText {
  // Taps count from the current pixel along the line that receives the error, so 1 is its right
  // neighbour and -1 its left. The own weight is what stays at offset 0, and carry is what Spread
  // returns instead of storing.
  const SpreadShape* shape;
  const char* taps;
  const char* own;
  const char* carry;
};

const ShapeText kShapeTexts[] = {
    {&shapes::kNarrowA, "1:8 2:4 -2:4 -1:4", "8", "4"},
    {&shapes::kNarrowBEven, "1:4 2:4 3:2 4:2 5:2 -4:2 -3:2 -2:2 -1:4", "4", "4"},
    {&shapes::kNarrowBOdd, "1:4 2:4 3:2 4:2 -4:2 -3:2 -2:2 -1:4", "6", "4"},
    {&shapes::kNarrowC, "1..3:3 4..7:1 -7:1 -6:1 -5..-2:2 -1:3", "3", "3"},
    {&shapes::kNarrowDEven, "1..4:2 5..9:1 10:1 -10..-5:1 -4..-1:2", "2", "2"},
    {&shapes::kNarrowDOdd, "1..4:2 5..9:1 11:1 -10..-5:1 -4..-1:2", "2", "2"},
    {&shapes::kNarrowEEven, "1..14:1 -15:1 -13..-1:1", "1", "1"},
    {&shapes::kNarrowEOdd, "1..14:1 -14:1 -13..-1:1", "1", "1"},
    {&shapes::kNarrowNoDot, "1:8 2:4 -2:4 -1:8", "8", "0"},
    {&shapes::kWideA, "1..2:4 3..4:2 -4..-3:2 -2..-1:4", "4", "4"},
    {&shapes::kWideB, "1..3:3 4..5:2 6..7:1 -7..-6:1 -5..-4:2 -3..-1:3", "2", "0"},
    {&shapes::kWideC, "1..5:2 6..10:1 -10..-6:1 -5..-1:2", "2", "0"},
    {&shapes::kWideC11, "1..4:2 5..11:1 -11..-5:1 -4..-1:2", "2", "0"},
    {&shapes::kWideD, "1:2 2..14:1 -14..-2:1 -1:2", "1", "1"},
    {&shapes::kWideE, "1..9:1 10..23:h -21..-10:h -9..-1:1", "h", "h"},
    {&shapes::kWideNoDotEven, "1:8 2:4 -3..-1:4", "8", "0"},
    {&shapes::kWideNoDotOdd, "1..3:4 -2:4 -1:8", "8", "0"},
    {&shapes::kCompactA, "1:4 2:4 -1:8", "8", "8"},
    {&shapes::kCompactM, "1:4 2:4 -2:4 -1:4", "12", "4"},
    {&shapes::kCompactB, "1..4:2 -4..-2:2 -1:4", "8", "6"},
    {&shapes::kCompactC, "1..3:3 4..7:1 -7:1 -6:1 -5..-2:2 -1:3", "3", "3"},
    {&shapes::kCompactNoDot, "1:4 2:4 -2:4 -1:4", "16", "0"},
};

// Half is a right shift, which rounds down: -155 gives -78, where a division by 2 would give -77.
// The shapes must round the same way or the odd errors below fail.
std::int32_t Weighted(const std::string& w, std::int32_t e) { return w == "h" ? e >> 1 : std::stoi(w) * e; }

TEST(SpreadShapes, TapExactlyAsListed) {
  for (const ShapeText& t : kShapeTexts) {
    // An even, a negative odd and a small odd error: half taps become 32, -78 and 3, so a wrong
    // rounding or a lost sign shows.
    for (std::int32_t e : {64, -155, 7}) {
      // Offset k lives at index 50 + k. Offsets without a listed tap stay 0, so a stray tap fails
      // as surely as a missing one.
      std::int32_t expected[100] = {};
      std::istringstream in(t.taps);
      std::string item;
      while (in >> item) {
        const auto colon = item.find(':');
        const std::string range = item.substr(0, colon), weight = item.substr(colon + 1);
        // Without ".." the search gives npos, substr(0, npos) keeps the whole text and the range
        // is one offset. "-4..-1:2" splits into from -4, to -1 and weight 2, the end included.
        const auto dots = range.find("..");
        const int from = std::stoi(range.substr(0, dots));
        const int to = dots == std::string::npos ? from : std::stoi(range.substr(dots + 2));
        for (int k = from; k <= to; ++k) expected[50 + k] = Weighted(weight, e);
      }
      // The 1000 passed to Spread as its fourth argument must land whole on the pixel's own entry:
      // narrow A with an error of 64 gives 8 * 64 + 1000 = 1512 there.
      expected[50] = Weighted(t.own, e) + 1000;
      std::int32_t line[100] = {};
      const std::int32_t carry = Spread(line + 50, 0, e, 1000, *t.shape);
      for (int k = 0; k < 100; ++k) ASSERT_EQ(line[k], expected[k]) << t.shape->name << " e " << e << " offset " << k - 50;
      EXPECT_EQ(carry, Weighted(t.carry, e)) << t.shape->name;
    }
  }
  // narrow E passes on 30 thirty-seconds: with an error of 32, 64 of 1024 are lost.
  std::int32_t line[100] = {};
  // The taps add up to 14 + 1 + 13 = 28, and own and carry bring that to 30, so 30 * 32 = 960 of
  // the 1024 arrive.
  const std::int32_t carry = Spread(line + 50, 0, 32, 0, shapes::kNarrowEEven);
  std::int32_t sum = carry;
  for (auto v : line) sum += v;
  EXPECT_EQ(sum, 1024 - 64);
  // wide E with an odd error: each half tap gets e >> 1.
  std::int32_t wide[100] = {};
  Spread(wide + 50, 0, -155, 0, shapes::kWideE);
  EXPECT_EQ(wide[50 + 12], -78);
}

// A context whose error lines are plain vectors, for the reset rules.
struct ResetFixture {
  static constexpr int kWidth = 64;
  HalftoneContext ctx{};
  std::vector<std::int32_t> lines[3];
  // Entries start at 1, so a zero found later can come from nothing but the reset under test.
  ResetFixture(std::uint32_t previous_line, std::uint32_t previous_end) {
    ctx.params.line_width = kWidth;
    ctx.previous_line = previous_line;
    ctx.previous_segment_end = previous_end;
    for (int k = 0; k < 3; ++k) {
      // Each line has kErrorMargin extra entries on both sides, so pixel x sits at index x +
      // kErrorMargin.
      lines[k].assign(kWidth + 2 * kErrorMargin, 1);
      // The context borrows raw pointers into these vectors. The fixture must outlive their use,
      // and resizing a vector would leave its slot dangling.
      ctx.slots[1 + k].data = lines[k].data();
    }
  }
  // Lists the zeroed positions, each followed by a space, from the first error line, and expects
  // the third to agree. The scan covers both margins, so a reset that strays outside the width
  // changes the text.
  std::string cleared() const {
    std::string s;
    for (int x = -kErrorMargin; x < kWidth + kErrorMargin; ++x) {
      const bool zero = lines[0][x + kErrorMargin] == 0;
      EXPECT_EQ(zero, lines[2][x + kErrorMargin] == 0);
      if (zero) s += std::to_string(x) + " ";
    }
    return s;
  }
};

// Half-open and in the same format as cleared(): Range(10, 13) is "10 11 12 ", and an empty range
// gives the empty string.
std::string Range(int from, int to) {
  std::string s;
  for (int x = from; x < to; ++x) s += std::to_string(x) + " ";
  return s;
}

TEST(ErrorLines, ColourResetsBetweenCalls) {
  struct Case {
    const char* what;
    std::uint32_t prev_y, prev_end, y, start, count;
    std::string cleared;
  } cases[] = {
      {"a skipped line clears the whole width", 5, 30, 7, 10, 5, Range(0, 64)},
      {"line 15 mod 16 starting inside clears its left part", 14, 64, 15, 10, 20, Range(0, 10)},
      {"line 15 mod 16 starting at 0 clears nothing", 14, 30, 15, 0, 20, ""},
      {"a gap on the same line clears its two ends", 20, 10, 20, 30, 5, "10 29 "},
      {"a gap on line 15 mod 16 clears all of it", 31, 10, 31, 30, 5, Range(10, 30)},
      {"line 0 mod 16 clears behind the last segment end", 15, 40, 16, 0, 64, Range(40, 64)},
      {"a segment end at the width counts as 0", 15, 64, 16, 0, 64, ""},
      {"a lower line clears nothing", 20, 10, 3, 30, 5, ""},
      {"the next line in order clears nothing", 20, 64, 21, 0, 64, ""},
  };
  for (const auto& c : cases) {
    ResetFixture f(c.prev_y, c.prev_end);
    ResetColourErrorLines(f.ctx, 3, c.y, c.start, c.count);
    EXPECT_EQ(f.cleared(), c.cleared) << c.what;
    // The call also records where it stopped, whether or not it cleared anything, because the next
    // call's gap is measured from there. This holds for a step back to a lower line too.
    EXPECT_EQ(f.ctx.previous_line, c.y);
    EXPECT_EQ(f.ctx.previous_segment_end, c.start + c.count);
  }
}

// Pixels are stored blue, green, red, although the parameters come in the order r, g, b. The end
// position is exclusive.
void FillPixels(std::vector<std::uint8_t>& line, int from, int to, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  for (int x = from; x < to; ++x) {
    line[3 * x] = b;
    line[3 * x + 1] = g;
    line[3 * x + 2] = r;
  }
}

TEST(ActivityWindows, AnInkWithoutAmountStopsDiffusingAfterItsWindow) {
  StandardOptions o;
  o.width = 64;
  Session s(StandardConfiguration(KernelId::kColour1Bit, o));
  ASSERT_EQ(s.SetUp(), CM_OK);
  // Six planes of 64 one-bit pixels, 8 bytes each.
  std::vector<std::uint8_t> source(64 * 3), planes(6 * 8);
  FillPixels(source, 0, 64, 255, 200, 200);  // no light cyan anywhere
  FillPixels(source, 20, 21, 200, 200, 200);  // one pixel with light cyan
  ContextView ctx(s.halftone());
  std::int32_t* line1 = ctx->error_line(1);
  // Error is held in thirty-seconds, so this seeds 40 whole levels everywhere. A position that
  // reads zero afterwards was cleared by the kernel and not simply empty from the start.
  for (int x = 0; x < 64; ++x) line1[x] = 32 * 40;
  ASSERT_EQ(s.Line(source.data(), 0, planes.data()), CM_OK);
  // Pixels 0..3 (the call's first window) and 20..24 diffuse; the 5th pixel of
  // each stretch keeps only the carry, and every later one holds zero (apart
  // from what pixel 20 sends to the next line at 13..19).
  for (int x = 5; x < 13; ++x) EXPECT_EQ(line1[x], 0) << x;
  // Pixel 24 is the last to diffuse and 25 keeps the carry, so 26 is the first that must be zero.
  for (int x = 26; x < 64; ++x) EXPECT_EQ(line1[x], 0) << x;
  bool any = false;
  for (int x = 20; x < 26; ++x) any |= line1[x] != 0;
  EXPECT_TRUE(any);
}

// DiffuseColour1Bit indexes its 512 diffusion thresholds with
// 2 x (i0 + i5) + i1, which heavy inks take past the table; such an index
// reads the last entry. Fixture: every grid node gives i5 = 255, i1 = 20
// (index 530), and the bytes past the table (the grid-node pairs) read as a
// threshold of -256, which would set an ink-1 dot that the last entry does not.
TEST(ColourDiffusion, HeavyInksReadTheLastDiffusionThreshold) {
  for (bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain form" : "fast form");
    StandardOptions o;
    o.width = 8;
    Session s(StandardConfiguration(KernelId::kColour1Bit, o));
    ASSERT_EQ(s.SetUp(), CM_OK);
    {
      ContextView ctx(s.halftone());
      ctx->reference_kernels = plain;
      const std::size_t n = ctx->lut.node_counts[0];
      // With the same six inks at all n * n * n nodes, the result does not depend on which node a
      // source colour selects.
      for (std::size_t node = 0; node < n * n * n; ++node) {
        const std::uint8_t inks[6] = {0, 20, 0, 0, 0, 255};
        std::memcpy(ctx->ink_grid() + node * 6, inks, 6);
      }
      // The bytes 0 and 255, read low byte first as a signed 16-bit number, are 0xFF00, or -256.
      // That is the marker expected behind the threshold table.
      for (int v = 0; v < 256; ++v) ctx->grid_nodes()[v] = {0, 255};  // node 0 for every dither
      PrepareSplitLevels(*ctx);
      ASSERT_GT(ctx->thresholds()[511], 20 + 24) << "the last threshold keeps a pixel of 20 without a dot";
      // Pins the memory layout the test relies on. If the tables move, the test stops here and
      // does not pass for the wrong reason.
      ASSERT_EQ(ctx->thresholds()[530], -256) << "the bytes past the table";
    }
    std::vector<std::uint8_t> source(8 * 3, 100), planes(6 * 1, 0);
    // Eight pixels at one bit fill one byte per plane, and 0x80 is the leftmost pixel. Planes are
    // not in ink order: plane 3 holds ink 5 and plane 4 ink 1.
    ASSERT_EQ(Halftone(s.halftone(), source.data(), planes.data(), 1, 0, 1, 0, 1, 0, nullptr, 0), CM_OK);
    EXPECT_EQ(planes[3] & 0x80, 0x80) << "ink 5 by the matrix";
    EXPECT_EQ(planes[4] & 0x80, 0) << "no ink-1 dot: 20 is below the last threshold";
  }
}

// Sums the tone asked for and the tone printed over 64 lines. If a kernel subtracted a different
// amount for a dot than the error it passes on, the ratio would drift from 1; the 2 percent covers
// error still in the lines at the end.
TEST(ErrorConservation, FlatPatchesSubtractWhatTheyDiffuse) {
  for (KernelId kernel : {KernelId::kGrey1Bit, KernelId::kGrey1BitWide, KernelId::kGrey2Bit, KernelId::kGrey2BitWide,
                          KernelId::kGrey2BitCompact}) {
    for (int v : {40, 100, 160, 220}) {
      StandardOptions o;
      o.width = 512;
      Session s(StandardConfiguration(kernel, o));
      ASSERT_EQ(s.SetUp(), CM_OK);
      ContextView ctx(s.halftone());
      const bool two_bit = s.config().ht.bits_per_pixel == 2;
      const int bits = two_bit ? 2 : 1;
      // 512 pixels need 128 bytes at two bits; one-bit kernels use the first 64.
      std::vector<std::uint8_t> source(512, static_cast<std::uint8_t>(v)), planes(128);
      double wanted = 0, placed = 0;
      for (std::uint32_t y = 0; y < 64; ++y) {
        ASSERT_EQ(s.Line(source.data(), y, planes.data()), CM_OK);
        for (int x = 0; x < 512; ++x) {
          // The leftmost pixel is in the high bits. At two bits, pixel 5 starts at bit 10: byte 1,
          // shift 8 - 2 - 2 = 4.
          const int shift = 8 - bits - (x * bits) % 8;
          const bool dot = ((planes[x * bits / 8] >> shift) & (two_bit ? 3 : 1)) != 0;
          // The row wraps by modulo but the column by a mask, which needs a matrix width that is a
          // power of two.
          const std::uint32_t m = ctx->matrix()[(y % ctx->matrix_height) * ctx->matrix_width + (x & (ctx->matrix_width - 1))];
          if (!two_bit) {
            const int t = ctx->grey_curve()[v];
            wanted += t;
            // A one-bit dot is worth the dot value of its tone, not a fixed 255.
            placed += dot ? ctx->dot_values()[t] : 0;
          } else {
            // The two-bit tone is dithered before the curve, and the sum must repeat that to ask
            // for the same amount: -2 to 1 here, -4 to 3 for the wide kernel from 161 up, which
            // among these values means 220.
            int dither = static_cast<int>(m & 3) - 2;
            if (kernel == KernelId::kGrey2BitWide && v >= 161) dither = static_cast<int>(m & 7) - 4;
            const int i = ctx->grey_curve()[std::clamp(v + dither, 0, 255)];
            wanted += ctx->dot_split()[i].total;
            placed += dot ? 255 : 0;
          }
        }
      }
      EXPECT_NEAR(placed / wanted, 1.0, 0.02) << KernelName(kernel) << " value " << v;
    }
  }
}

// The order matters: the checksum table is matched by index, one standard entry per kernel first,
// then the variants. Inserting an entry shifts all rows after it.
std::vector<Configuration> AllConfigurations() {
  std::vector<Configuration> all;
  for (int k = 0; k < static_cast<int>(KernelId::kCount); ++k) all.push_back(StandardConfiguration(static_cast<KernelId>(k)));
  StandardOptions pairs;
  pairs.pair_mode = true;
  for (KernelId k : {KernelId::kColour2BitMode, KernelId::kThreshold2BitColour, KernelId::kGrey2BitCompact}) {
    all.push_back(StandardConfiguration(k, pairs));
    all.back().name += " with pair merging";
  }
  StandardOptions split;
  split.extra_kind = 2;
  all.push_back(StandardConfiguration(KernelId::kColour2Bit, split));
  all.back().name += " with a dot-split resource";
  all.push_back(StandardConfiguration(KernelId::kColour1Bit));
  all.back().ht.replication = 3;
  all.back().name += " with replication 3";
  return all;
}

TEST(Kernels, WhiteInputGivesAllZeroPlanes) {
  for (const Configuration& c : AllConfigurations()) {
    Session s(c);
    ASSERT_EQ(s.SetUp(), CM_OK) << c.name;
    std::vector<std::uint8_t> source(static_cast<std::size_t>(c.source_pixels_per_line()) * c.source_bytes_per_pixel());
    std::vector<std::uint8_t> planes(static_cast<std::size_t>(c.plane_stride()) * c.planes());
    for (std::uint32_t y = 0; y < 8; ++y) {
      PageLine(Page::kWhite, y, c.source_pixels_per_line(), c.source_bytes_per_pixel(), source.data());
      // Nonzero filler makes a byte the kernel leaves unwritten fail like a wrong dot.
      std::fill(planes.begin(), planes.end(), 0xA5);
      ASSERT_EQ(s.Line(source.data(), y, planes.data()), CM_OK) << c.name;
      for (auto b : planes) ASSERT_EQ(b, 0) << c.name << " line " << y;
    }
  }
}

TEST(Kernels, ComplementaryPairsPrintSmallDots) {
  StandardOptions pairs;
  pairs.pair_mode = true;
  pairs.width = 16;
  for (KernelId k : {KernelId::kColour2BitMode, KernelId::kThreshold2BitColour, KernelId::kGrey2BitCompact}) {
    Configuration c = StandardConfiguration(k, pairs);
    Session s(c);
    ASSERT_EQ(s.SetUp(), CM_OK);
    const int bpp = c.source_bytes_per_pixel();
    // Pair merging takes two source pixels for one printed pixel, hence 32 for a width of 16. Each
    // pair is one 0 and one 255.
    std::vector<std::uint8_t> source(32 * bpp);
    for (int p = 0; p < 32; ++p)
      for (int b = 0; b < bpp; ++b) source[p * bpp + b] = (p % 2) ? 255 : 0;
    std::vector<std::uint8_t> planes(c.plane_stride() * c.planes());
    ASSERT_EQ(s.Line(source.data(), 0, planes.data()), CM_OK);
    // Ink 5 (plane 3) in colour, plane 0 in grey: every pixel a small dot (01).
    const int plane = c.planes() == 6 ? 3 : 0;
    // 0x55 is 01 four times, four small dots in a byte.
    for (int i = 0; i < c.plane_stride(); ++i) EXPECT_EQ(planes[plane * c.plane_stride() + i], 0x55) << KernelName(k);
  }
}

TEST(Kernels, TwoContextsOnTwoThreadsMatchOneAfterTheOther) {
  for (KernelId k : {KernelId::kColour2Bit, KernelId::kGrey1Bit, KernelId::kColour1Bit720x360}) {
    Session first(StandardConfiguration(k)), second(StandardConfiguration(k)), alone(StandardConfiguration(k));
    ASSERT_EQ(first.SetUp(), CM_OK);
    ASSERT_EQ(second.SetUp(), CM_OK);
    ASSERT_EQ(alone.SetUp(), CM_OK);
    // Computed before the threads start, so it is a reference free of any overlap between
    // contexts.
    const std::uint64_t expected = PageChecksum(alone, Page::kPhoto, 48);
    std::uint64_t a = 0, b = 0;
    std::thread ta([&] { a = PageChecksum(first, Page::kPhoto, 48); });
    std::thread tb([&] { b = PageChecksum(second, Page::kPhoto, 48); });
    // Both joins come before a and b are read, and no fatal assertion stands between start and
    // join: an early return would destroy a joinable thread and end the program.
    ta.join();
    tb.join();
    EXPECT_EQ(a, expected) << KernelName(k);
    EXPECT_EQ(b, expected) << KernelName(k);
  }
}

// The branch-free dot-size decisions equal the plain chains of comparisons
// they stand for: a context told its levels may decrease takes the chains.
TEST(Kernels, BranchFreeDotSizesEqualThePlainComparisons) {
  StandardOptions pairs;
  pairs.pair_mode = true;
  std::vector<Configuration> configs;
  for (KernelId k : {KernelId::kThreshold2BitColour, KernelId::kColour2Bit, KernelId::kColour2BitMode,
                     KernelId::kColour2BitWide, KernelId::kGrey2Bit, KernelId::kGrey2BitWide})
    configs.push_back(StandardConfiguration(k));
  configs.push_back(StandardConfiguration(KernelId::kThreshold2BitColour, pairs));
  for (const Configuration& c : configs) {
    Session fast(c), plain(c);
    ASSERT_EQ(fast.SetUp(), CM_OK);
    ASSERT_EQ(plain.SetUp(), CM_OK);
    EXPECT_TRUE(ContextView(fast.halftone())->levels_monotone) << c.name;
    // Changed after SetUp, which the fast session shows leaves the flag true.
    ContextView(plain.halftone())->levels_monotone = false;
    // Both sessions print the pages in the same order, so the ramps start from equal leftover
    // error.
    for (Page page : {Page::kPhoto, Page::kRamps})
      EXPECT_EQ(PageChecksum(fast, page, 24), PageChecksum(plain, page, 24)) << c.name << " " << PageName(page);
  }
}

// One checksum per protocol run over a photo-like page, in whole lines and in
// 100-pixel segments: a change in any kernel, table builder or resource parser
// shows here. Print the values with INKDITHER_PRINT_CHECKSUMS=1 after an
// intended change.
struct Expected {
  const char* name;
  std::uint64_t whole, segmented;
};

const Expected kChecksums[] = {
#include "tests/plane_checksums.inc"
};

TEST(Kernels, EveryKernelIsReachedAndKeepsItsPlanes) {
  // The variable's presence is what counts; its value is not looked at.
  const bool print = std::getenv("INKDITHER_PRINT_CHECKSUMS") != nullptr;
  const auto all = AllConfigurations();
  std::vector<bool> reached(static_cast<int>(KernelId::kCount));
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Configuration& c = all[i];
    // Separate sessions keep the error of one run out of the other.
    Session whole(c), segmented(c);
    ASSERT_EQ(whole.SetUp(), CM_OK) << c.name;
    ASSERT_EQ(segmented.SetUp(), CM_OK) << c.name;
    const KernelId kernel = KernelFor(whole.halftone());
    ASSERT_NE(kernel, KernelId::kCount);
    reached[static_cast<int>(kernel)] = true;
    const std::uint64_t w = PageChecksum(whole, Page::kPhoto, 40);
    const std::uint64_t s = PageChecksum(segmented, Page::kPhoto, 40, 100);
    if (print) {
      std::printf("    {\"%s\", 0x%016llxull, 0x%016llxull},\n", c.name.c_str(), static_cast<unsigned long long>(w),
                  static_cast<unsigned long long>(s));
      // Printing skips the comparisons, so an outdated table does not stop the listing, but the
      // check that all kernels were reached still runs.
      continue;
    }
    // Guards the index: a configuration added without its table row stops the test here.
    ASSERT_LT(i, std::size(kChecksums));
    EXPECT_EQ(c.name, kChecksums[i].name);
    EXPECT_EQ(w, kChecksums[i].whole) << c.name;
    EXPECT_EQ(s, kChecksums[i].segmented) << c.name;
  }
  for (int k = 0; k < static_cast<int>(KernelId::kCount); ++k)
    EXPECT_TRUE(reached[k]) << KernelName(static_cast<KernelId>(k));
}

}  // namespace
}  // namespace inkdither::testdriver
