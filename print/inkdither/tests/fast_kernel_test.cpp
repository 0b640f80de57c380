// The fast kernels against their plain forms: the same planes, return codes
// and error lines, bit for bit, on seeded random pictures cut into random
// segments at random bit positions, with lines skipped and repeated so that
// the error-line resets take part.
#include <gtest/gtest.h>

#include <random>

#include "halftone/dispatcher.h"
#include "kernels/kernels.h"
#include "tests/test_support.h"

namespace inkdither::testdriver {
namespace {

// Fills one source line with runs of flat colour, white, black, noise and
// complementary pairs, the material the shortcuts of the fast forms see.
void RandomLine(std::mt19937& random, int pixels, int bpp, std::uint8_t* out) {
  // Gives 0 to n - 1. The modulo is taken unsigned, so the result cannot be negative; n must not
  // be 0.
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  int x = 0;
  while (x < pixels) {
    // One run in four may reach 200 pixels and the others at most 24, so both long uniform
    // stretches and frequent changes of material occur within a line.
    const int run = 1 + pick(pick(4) == 0 ? 200 : 24);
    const int kind = pick(7);
    std::uint8_t flat[3] = {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                            static_cast<std::uint8_t>(random())};
    // The second condition cuts the last run at the end of the line, so nothing is written past
    // pixels * bpp bytes.
    for (int i = 0; i < run && x < pixels; ++i, ++x) {
      std::uint8_t* p = out + static_cast<std::size_t>(x) * bpp;
      for (int b = 0; b < bpp; ++b) {
        // Bytes after the third start again at the first colour: in a flat run a six-byte pixel
        // holds the same triple twice, and the fourth byte of a four-byte pixel equals its first.
        const int c = b % 3;
        switch (kind) {
          case 0: p[b] = flat[c]; break;
          case 1: p[b] = 255; break;
          case 2: p[b] = 0; break;
          case 3: p[b] = static_cast<std::uint8_t>(random()); break;
          // The low bit of the flat colour shifts the phase for each channel, so one channel may
          // be 255 where another is 0, while neighbouring pixels stay complementary in every
          // channel.
          case 4: p[b] = (x + (flat[c] & 1)) % 2 ? 255 : 0; break;  // complementary when merged in pairs
          case 5: p[b] = static_cast<std::uint8_t>(x % 2 ? flat[c] : 255 - flat[c]); break;  // XOR 255, not 0 and 255
          // Noise of at most 4 either way around the flat colour. The clamp keeps it from
          // wrapping: 2 - 4 gives 0, not 254.
          default: p[b] = static_cast<std::uint8_t>(std::clamp(flat[c] + pick(9) - 4, 0, 255)); break;
        }
      }
    }
  }
}

// One configuration to compare. The options go into StandardConfiguration, and adjust, if set,
// changes the result before a Session is made from it.
struct Case {
  KernelId kernel;
  StandardOptions options;
  void (*adjust)(Configuration&) = nullptr;  // a set-up the standard options do not reach
};

// A 12 x 10 matrix: columns masked with 11 repeat with 16, not 12.
void OddMatrix(Configuration& c) {
  std::vector<std::uint16_t> values(120);
  // 77 and 120 have no common factor, so each value from 0 to 119 occurs exactly once: cell 1 gets
  // 77, cell 2 gets 154 - 120 = 34.
  for (int i = 0; i < 120; ++i) values[i] = static_cast<std::uint16_t>((i * 77) % 120);
  // Four consecutive matrix ids receive the same odd matrix, so whichever of them the set-up asks
  // for, it gets this one.
  for (int k = 0; k < 4; ++k) c.halftone[kStandardMatrix + k] = ThresholdMatrix(12, 10, values);
}

// Two sessions of one configuration get the same sequence of calls, one with the fast kernels and
// one with the plain ones. Error lines carry over from call to call, so the comparison holds only
// while both sessions have the same history; a call added for one must be added for the other too.
TEST(FastKernels, MatchThePlainFormsOnRandomInput) {
  // Odd widths end a line inside a byte at one and at two bits per pixel, so the handling of a
  // partial last byte is tested as well.
  StandardOptions pairs{.width = 613, .pair_mode = true};
  StandardOptions split{.width = 701, .extra_kind = 2};
  StandardOptions small_matrix{.width = 555, .matrix_side = 16};
  const Case cases[] = {
      {KernelId::kThreshold1BitColour, {.width = 777}},
      {KernelId::kThreshold1BitColour, small_matrix},
      {KernelId::kThreshold2BitColour, {.width = 777}},
      {KernelId::kThreshold2BitColour, pairs},
      {KernelId::kThreshold2BitColour, split},
      {KernelId::kThreshold2BitColour, small_matrix},
      {KernelId::kThreshold2BitColour, {.width = 301}, OddMatrix},
      {KernelId::kThreshold2BitColour, {.width = 203, .matrix_side = 2}},
      // Levels up to 65536 need no plain form here: the matrix is read as ranks.
      {KernelId::kThreshold2BitColour, {.width = 300, .matrix_side = 256}},
      // Each source pixel twice, directly and after the dispatcher's repeats.
      {KernelId::kThreshold2BitColour, {.width = 555}, [](Configuration& c) { c.ht.replication = 1; }},
      {KernelId::kThreshold2BitColour, {.width = 555}, [](Configuration& c) { c.ht.replication = 3; }},
      // Pairs merged without the complementary test (mode flag 0).
      {KernelId::kThreshold2BitColour, {.width = 613}, [](Configuration& c) { c.ht.replication = -1; }},
      // Six- and four-byte source pixels.
      {KernelId::kThreshold2BitColour, {.width = 555}, [](Configuration& c) { c.ht.pixel_layout = 6; }},
      {KernelId::kThreshold2BitColour, pairs, [](Configuration& c) { c.ht.pixel_layout = 3; }},
      {KernelId::kGrey2Bit, {.width = 777}},
      {KernelId::kGrey2Bit, small_matrix},
      {KernelId::kGrey2BitWide, {.width = 777}},
      {KernelId::kGrey2BitCompact, {.width = 777}},
      {KernelId::kGrey2BitCompact, pairs},
      {KernelId::kColour2Bit, {.width = 777}},
      {KernelId::kColour2Bit, split},
      {KernelId::kColour2Bit, small_matrix},
      {KernelId::kColour2BitMode, {.width = 777}},
      {KernelId::kColour2BitMode, pairs},
      {KernelId::kColour2BitWide, {.width = 777}},
      // Levels up to 65536: the 2-bit kernels keep their plain forms.
      {KernelId::kColour2Bit, {.width = 300, .matrix_side = 256}},
  };
  // One generator serves the whole list with a fixed seed, so a run can be repeated exactly.
  // Adding, removing or moving a case changes the random input of the cases after it.
  std::mt19937 random(20261214);
  for (const Case& k : cases) {
    Configuration c = StandardConfiguration(k.kernel, k.options);
    // The adjustment has to come before both sessions are made, or they would be set up from the
    // unadjusted values.
    if (k.adjust) k.adjust(c);
    // Replication and layout are read from the adjusted configuration, not from the options, so a
    // failure names the values that really ran.
    const std::string name = c.name + " width " + std::to_string(c.ht.line_width) + " matrix " +
                             std::to_string(k.options.matrix_side) + " replication " +
                             std::to_string(c.ht.replication) + " layout " + std::to_string(c.ht.pixel_layout);
    Session fast(c), plain(c);
    ASSERT_EQ(fast.SetUp(), CM_OK) << name;
    ASSERT_EQ(plain.SetUp(), CM_OK) << name;
    // Guards the case list: if the configuration led to another kernel, the comparison would pass
    // without testing the one named.
    ASSERT_EQ(KernelFor(fast.halftone()), k.kernel) << name;
    // The switch lies in the halftone context, so it can be set only after SetUp has made that
    // context.
    ContextView(fast.halftone())->reference_kernels = false;
    // These flags tell whether the tables allow the fast form. Without the check a case could fall
    // back to the plain form and compare it with itself. The threshold kernel must fit even at 256
    // x 256 = 65536 levels, whereas the other 2-bit kernels are expected not to fit at that size.
    if (k.kernel == KernelId::kThreshold2BitColour) {
      EXPECT_TRUE(ContextView(fast.halftone())->tone_ranks_fit) << name;
    } else if (c.ht.bits_per_pixel == 2) {
      EXPECT_EQ(ContextView(fast.halftone())->split_levels_fit, k.options.matrix_side < 256) << name;
    }
    ContextView(plain.halftone())->reference_kernels = true;
    const int bpp = c.source_bytes_per_pixel();
    const int bits = c.ht.bits_per_pixel == 2 ? 2 : 1;
    const std::uint32_t width = static_cast<std::uint32_t>(c.ht.line_width);
    // Counted in source pixels, which differ from output pixels once pairs are merged or pixels
    // repeated.
    std::vector<std::uint8_t> source(static_cast<std::size_t>(c.source_pixels_per_line()) * bpp);
    const std::size_t plane_bytes = static_cast<std::size_t>(c.plane_stride()) * c.planes();
    std::vector<std::uint8_t> fast_planes(plane_bytes), plain_planes(plane_bytes);
    std::uint32_t y = 0;
    for (int line = 0; line < 40; ++line) {
      // Mostly the next line; now and then the same line again or one skipped.
      const int step = static_cast<int>(random() % 10);
      // One time in ten the line number stays, one time in ten it jumps by two, otherwise it
      // advances by one. The step comes before the first call, so the first line may be 0, 1 or 2.
      y += step == 0 ? 0 : step == 1 ? 2 : 1;
      RandomLine(random, c.source_pixels_per_line(), bpp, source.data());
      // Both buffers start from the same random bytes, so a bit that only one form touches, in a
      // gap or beyond a segment, shows up as a difference.
      for (std::size_t i = 0; i < plane_bytes; ++i) fast_planes[i] = plain_planes[i] = static_cast<std::uint8_t>(random());
      // Segments of random length, each starting where the last ended; a gap now and then.
      std::uint32_t x = 0;
      while (x < width) {
        // One to 300 pixels, cut at the line's end. The loop condition keeps width - x above 0, so
        // the unsigned difference cannot wrap.
        const std::uint32_t count = std::min<std::uint32_t>(width - x, 1 + random() % 300);
        std::size_t source_pixel = x;
        // Finds the source pixel for output position x. Merged pairs use two source pixels for
        // each output pixel, so x = 10 starts at 20; with replication 3 each source pixel serves
        // four, so x = 10 reads pixel 10 / 4 = 2.
        if (c.ht.replication == -1) source_pixel = 2 * static_cast<std::size_t>(x);
        else if (c.ht.replication >= 1) source_pixel = x / (c.ht.replication + 1);
        const std::size_t out = static_cast<std::size_t>(x) * bits / 8;
        // The position counts pixels within the byte, not bits. At two bits, x = 7 lies 14 bits
        // in: byte 1, remainder 6, hence position 3, the last of that byte's four pixels.
        const int bit = static_cast<int>((x * bits) % 8 / bits);
        const DWORD a = Halftone(fast.halftone(), source.data() + source_pixel * bpp, fast_planes.data() + out,
                                 c.plane_stride(), bit, count, x, 1, static_cast<int>(y), nullptr, 0);
        const DWORD b = Halftone(plain.halftone(), source.data() + source_pixel * bpp, plain_planes.data() + out,
                                 c.plane_stride(), bit, count, x, 1, static_cast<int>(y), nullptr, 0);
        ASSERT_EQ(a, b) << name;
        // One segment in eight is followed by a gap of 1 to 5 pixels. The gap may carry x past the
        // width, which simply ends the loop.
        x += count + (random() % 8 == 0 ? 1 + random() % 5 : 0);
      }
      // Stops at the first differing line, since the carried error would spread a difference into
      // the lines below and hide where it began.
      ASSERT_EQ(fast_planes, plain_planes) << name << " line " << line;
      const ContextView f(fast.halftone()), p(plain.halftone());
      for (int e = 1; e <= 3; ++e) {
        // Not every configuration has all three error lines; a slot without data is passed over.
        if (!f->slots[e].data) continue;
        // The margins on both sides are compared too, because error pushed past the edge of the
        // line is kept there. The index is signed since it starts below 0.
        for (std::int32_t i = -kErrorMargin; i < c.ht.line_width + kErrorMargin; ++i)
          ASSERT_EQ(f->error_line(e)[i], p->error_line(e)[i]) << name << " line " << line << " error line " << e;
      }
    }
  }
}

// Segments whose bit position does not follow from their start, as a caller
// may place them: each call into fresh bytes, compared at once.
TEST(FastKernels, MatchThePlainFormsAtAnyBitPosition) {
  const Case cases[] = {
      {KernelId::kThreshold1BitColour, {.width = 700}},
      {KernelId::kThreshold2BitColour, {.width = 700}},
      {KernelId::kThreshold2BitColour, {.width = 700, .matrix_side = 16}},
      {KernelId::kThreshold2BitColour, {.width = 700, .pair_mode = true}},
      {KernelId::kColour2Bit, {.width = 700}},
  };
  std::mt19937 random(1214);
  for (const Case& k : cases) {
    const Configuration c = StandardConfiguration(k.kernel, k.options);
    Session fast(c), plain(c);
    ASSERT_EQ(fast.SetUp(), CM_OK) << c.name;
    ASSERT_EQ(plain.SetUp(), CM_OK) << c.name;
    ContextView(fast.halftone())->reference_kernels = false;
    ContextView(plain.halftone())->reference_kernels = true;
    const int bpp = c.source_bytes_per_pixel();
    // A byte holds four pixels at two bits and eight at one, which bounds the random bit position
    // below.
    const int per_byte = c.ht.bits_per_pixel == 2 ? 4 : 8;
    const std::uint32_t width = static_cast<std::uint32_t>(c.ht.line_width);
    std::vector<std::uint8_t> source(static_cast<std::size_t>(c.source_pixels_per_line()) * bpp);
    // Wide enough for the longest segment: 199 pixels from position 3 at two bits end within 51
    // bytes.
    constexpr int kStride = 256;
    std::vector<std::uint8_t> fast_planes(kStride * 6), plain_planes(kStride * 6);
    for (int call = 0; call < 300; ++call) {
      // Call 0 fills the source before its first use; after that each line serves twenty calls.
      if (call % 20 == 0) RandomLine(random, c.source_pixels_per_line(), bpp, source.data());
      // A count of 0 can occur and must leave both forms in agreement as well.
      const std::uint32_t count = random() % 200;
      // Keeps the segment inside the line. For a line width of 700 and a count of 199 the divisor
      // is 502, so x is at most 501 and the segment ends at 700 or before.
      const std::uint32_t x = random() % (width - count + 1);
      const int bit = static_cast<int>(random() % per_byte);
      const std::size_t source_pixel = c.ht.replication == -1 ? 2 * static_cast<std::size_t>(x) : x;
      for (std::size_t i = 0; i < fast_planes.size(); ++i)
        fast_planes[i] = plain_planes[i] = static_cast<std::uint8_t>(random());
      // Three calls in a row share a line number before it advances, so segments of one line may
      // overlap or come in any order.
      const int y = call / 3;
      const std::uint8_t* from = source.data() + source_pixel * bpp;
      const DWORD a = Halftone(fast.halftone(), from, fast_planes.data(), kStride, bit, count, x, 1, y, nullptr, 0);
      const DWORD b = Halftone(plain.halftone(), from, plain_planes.data(), kStride, bit, count, x, 1, y, nullptr, 0);
      ASSERT_EQ(a, b) << c.name;
      // Error lines are not compared here, but both sessions keep theirs between calls, so a
      // difference there can surface in the planes of a later call.
      ASSERT_EQ(fast_planes, plain_planes) << c.name << " call " << call << " x " << x << " count " << count << " bit "
                                           << bit;
    }
  }
}

}  // namespace
}  // namespace inkdither::testdriver

namespace inkdither::testdriver {
namespace {

// The colour 1-bit threshold kernel's lane forms (SSE2, and SSE2 with SSSE3
// where the processor has it) against the plain form: whole lines cut into
// random segments, and single segments at any bit position, including empty
// ones. Set-ups whose lanes do not fit, and replication 1, keep the scalar
// fast form, which runs here too.
TEST(FastKernels, ColourThresholdLanesMatchThePlainForm) {
  // The text labels the failure trace, and lanes_fit is the value that set-up is expected to store
  // in the context.
  struct LaneCase {
    const char* what;
    StandardOptions options;
    bool lanes_fit;
    void (*adjust)(Configuration&) = nullptr;
  };
  // The case with replication 1 still expects lanes_fit to be true: the flag speaks of the matrix
  // levels, not of the replication that leads to the scalar form.
  const LaneCase cases[] = {
      {"16 x 16 matrix", {.width = 777, .matrix_side = 16}, true},
      {"64 x 64 matrix", {.width = 801, .matrix_side = 64}, true},
      {"2 x 2 matrix", {.width = 203, .matrix_side = 2}, true},
      {"12 x 10 matrix", {.width = 301}, true, OddMatrix},
      {"six-byte pixels", {.width = 555, .matrix_side = 16}, true, [](Configuration& c) { c.ht.pixel_layout = 6; }},
      {"four-byte pixels", {.width = 555, .matrix_side = 16}, true, [](Configuration& c) { c.ht.pixel_layout = 3; }},
      {"pairs, read one by one", {.width = 613, .matrix_side = 16}, true,
       [](Configuration& c) { c.ht.replication = -1; }},
      {"each pixel thrice by the dispatcher", {.width = 555, .matrix_side = 16}, true,
       [](Configuration& c) { c.ht.replication = 2; }},
      {"each pixel twice: scalar form", {.width = 555, .matrix_side = 16}, true,
       [](Configuration& c) { c.ht.replication = 1; }},
      {"levels too high for lanes: scalar form", {.width = 300}, false},
  };
  // SSE2 is entered before the processor is asked, which does no harm because the skip below
  // returns before a kernel has run.
  std::vector<VectorLevel> levels = {VectorLevel::kSse2};
  if (ProcessorVectorLevel() >= VectorLevel::kSsse3) levels.push_back(VectorLevel::kSsse3);
  if (ProcessorVectorLevel() == VectorLevel::kPortable) GTEST_SKIP() << "no vector forms on this processor";
  std::uint32_t seed = 20261215;
  for (const LaneCase& k : cases) {
    for (VectorLevel level : levels) {
      // Each pair of case and level has a seed of its own, printed in the trace, so its input does
      // not depend on the pairs before it.
      ++seed;
      std::mt19937 random(seed);
      Configuration c = StandardConfiguration(KernelId::kThreshold1BitColour, k.options);
      if (k.adjust) k.adjust(c);
      SCOPED_TRACE(std::string(k.what) + ", vector level " + std::to_string(static_cast<int>(level)) + ", seed " +
                   std::to_string(seed));
      Session fast(c), plain(c);
      ASSERT_EQ(fast.SetUp(), CM_OK);
      ASSERT_EQ(plain.SetUp(), CM_OK);
      ASSERT_EQ(KernelFor(fast.halftone()), KernelId::kThreshold1BitColour);
      {
        const ContextView f(fast.halftone());
        EXPECT_EQ(f->threshold_lanes_fit, k.lanes_fit);
        f->reference_kernels = false;
        // Overrides the level chosen for this processor, so the SSE2 form is also tested on a
        // machine that would use SSSE3.
        f->vector_level = static_cast<std::int32_t>(level);
      }
      ContextView(plain.halftone())->reference_kernels = true;
      const int bpp = c.source_bytes_per_pixel();
      const std::uint32_t width = static_cast<std::uint32_t>(c.ht.line_width);
      std::vector<std::uint8_t> source(static_cast<std::size_t>(c.source_pixels_per_line()) * bpp);
      // Maps an output position to its source bytes, for both loops below: x = 10 gives pixel 20
      // with merged pairs and pixel 10 / 3 = 3 with replication 2.
      auto source_of = [&](std::uint32_t x) {
        std::size_t pixel = x;
        if (c.ht.replication == -1) pixel = 2 * static_cast<std::size_t>(x);
        else if (c.ht.replication >= 1) pixel = x / (c.ht.replication + 1);
        return source.data() + pixel * bpp;
      };
      // Whole lines in segments that follow one another.
      const std::size_t plane_bytes = static_cast<std::size_t>(c.plane_stride()) * 6;
      std::vector<std::uint8_t> fast_planes(plane_bytes), plain_planes(plane_bytes);
      for (int line = 0; line < 24; ++line) {
        RandomLine(random, c.source_pixels_per_line(), bpp, source.data());
        for (std::size_t i = 0; i < plane_bytes; ++i)
          fast_planes[i] = plain_planes[i] = static_cast<std::uint8_t>(random());
        std::uint32_t x = 0;
        while (x < width) {
          const std::uint32_t count = std::min<std::uint32_t>(width - x, 1 + random() % 300);
          // One bit per pixel: x / 8 is the byte in the plane and x % 8 the position in it, so the
          // segments join up into one line.
          const int bit = static_cast<int>(x % 8);
          const DWORD a = Halftone(fast.halftone(), source_of(x), fast_planes.data() + x / 8, c.plane_stride(), bit,
                                   count, x, 1, line, nullptr, 0);
          const DWORD b = Halftone(plain.halftone(), source_of(x), plain_planes.data() + x / 8, c.plane_stride(), bit,
                                   count, x, 1, line, nullptr, 0);
          ASSERT_EQ(a, b);
          x += count + (random() % 8 == 0 ? 1 + random() % 5 : 0);
        }
        ASSERT_EQ(fast_planes, plain_planes) << "line " << line;
      }
      // Single segments at any bit position, empty ones among them.
      constexpr int kStride = 128;
      std::vector<std::uint8_t> fast_bytes(kStride * 6), plain_bytes(kStride * 6);
      for (int call = 0; call < 200; ++call) {
        // Every 25th call is empty for certain, eight in all; the others may draw 0 by chance.
        const std::uint32_t count = call % 25 == 0 ? 0 : random() % 200;
        // The divisor cannot become 0: in the 203-pixel case a count of 199 still leaves x from 0
        // to 4. An empty segment may start right at the line's end.
        const std::uint32_t x = random() % (width - count + 1);
        const int bit = static_cast<int>(random() % 8);
        for (std::size_t i = 0; i < fast_bytes.size(); ++i)
          fast_bytes[i] = plain_bytes[i] = static_cast<std::uint8_t>(random());
        // The line number rises with each call, while the source stays the last line of the loop
        // above.
        const DWORD a = Halftone(fast.halftone(), source_of(x), fast_bytes.data(), kStride, bit, count, x, 1, call,
                                 nullptr, 0);
        const DWORD b = Halftone(plain.halftone(), source_of(x), plain_bytes.data(), kStride, bit, count, x, 1, call,
                                 nullptr, 0);
        ASSERT_EQ(a, b);
        ASSERT_EQ(fast_bytes, plain_bytes) << "call " << call << " x " << x << " count " << count << " bit " << bit;
      }
    }
  }
}

}  // namespace
}  // namespace inkdither::testdriver
