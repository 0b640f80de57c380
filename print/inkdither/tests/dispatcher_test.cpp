// The per-line entry and the frame every kernel shares: segment checks,
// replication, packing and the order of a kernel's checks.
#include <gtest/gtest.h>

#include <random>

#include "halftone/dispatcher.h"
#include "halftone/halftone_setup.h"
#include "kernels/kernel_frame.h"
#include "kernels/kernels.h"
#include "tests/test_support.h"

namespace inkdither::testdriver {
namespace {

// A seed gives the same mt19937 sequence on each run, so a failing line can be produced again.
std::vector<std::uint8_t> RandomLine(std::size_t bytes, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(bytes);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

// A segment may end exactly at the width: 40 + 60 = 100 passes, 41 + 60 does not. An empty one is
// held to the same rule, so start 100 passes and 101 fails. In 32 bits 10 + 0xFFFFFFF8 wraps to 2,
// which a test of the plain sum would let through.
TEST(Dispatcher, SegmentEndingAtTheLineWidthIsAcceptedOneMoreIsNot) {
  StandardOptions o;
  o.width = 100;
  Session s(StandardConfiguration(KernelId::kThresholdGrey, o));
  ASSERT_EQ(s.SetUp(), CM_OK);
  std::vector<std::uint8_t> source(200, 128), planes(64, 0x5A);
  struct Case {
    unsigned start, count;
    DWORD code;
  } cases[] = {
      {0, 100, CM_OK},          {40, 60, CM_OK},          {100, 0, CM_OK},
      {0, 101, CM_ERR_SEGMENT}, {41, 60, CM_ERR_SEGMENT}, {101, 0, CM_ERR_SEGMENT},
      {10, 0xFFFFFFF8u, CM_ERR_SEGMENT},  // start + count wraps
  };
  for (const auto& c : cases) {
    std::fill(planes.begin(), planes.end(), 0x5A);
    EXPECT_EQ(Halftone(s.halftone(), source.data(), planes.data(), 16, 0, c.count, c.start, 1, 0, nullptr, 0), c.code)
        << c.start << " + " << c.count;
    if (c.code != CM_OK) {
      for (auto b : planes) ASSERT_EQ(b, 0x5A) << "nothing is written";
    }
  }
}

// Positions count pixels, not bits: a byte holds eight 1-bit pixels, so 0 to 7 are valid, and four
// 2-bit pixels, so 0 to 3.
TEST(Dispatcher, BitPositionOutOfRangeIsRefusedBeforeWriting) {
  struct Case {
    KernelId kernel;
    int position;
    DWORD code;
  } cases[] = {
      {KernelId::kThresholdGrey, 7, CM_OK},    {KernelId::kThresholdGrey, 8, CM_ERR_PARAM},
      {KernelId::kThresholdGrey, -1, CM_ERR_PARAM}, {KernelId::kColour2Bit, 3, CM_OK},
      {KernelId::kColour2Bit, 4, CM_ERR_PARAM},
  };
  for (const auto& c : cases) {
    StandardOptions o;
    o.width = 64;
    Session s(StandardConfiguration(c.kernel, o));
    ASSERT_EQ(s.SetUp(), CM_OK);
    std::vector<std::uint8_t> source(64 * 3, 100), planes(6 * 32, 0x5A);
    EXPECT_EQ(Halftone(s.halftone(), source.data(), planes.data(), 32, c.position, 8, 0, 1, 0, nullptr, 0), c.code);
    if (c.code != CM_OK) {
      for (auto b : planes) ASSERT_EQ(b, 0x5A);
    }
  }
}

// Both configurations pass set-up and are refused only when a line comes, with CM_ERR_MODE and the
// first plane byte untouched.
TEST(Dispatcher, RefusedCombinations) {
  struct Case {
    const char* what;
    std::function<Configuration()> config;
  } cases[] = {
      {"kind 0", [] {
         Configuration c = StandardConfiguration(KernelId::kThresholdGrey);
         // The index text still names K3. The colour context turns kind 0 into 3 in its own copy,
         // so the row is found, while the halftone side is given 0.
         c.ht.kind = 0;
         return c;
       }},
      {"kind 3 grey 2 bits", [] {
         Configuration c = StandardConfiguration(KernelId::kThresholdGrey);
         c.ht.bits_per_pixel = 2;
         // The standard index row is for 1 bit, so it is rebuilt for 2; otherwise set-up would
         // stop at row selection and no line would be reached.
         IndexContents index;
         index.rows.push_back(IndexRow{kStandardRow, kStandardSet, "K3", "P0", 720, 720, "V0", 1, 2});
         c.colour[0] = IndexText(index);
         LutContents lut;
         lut.channels = 1;
         lut.node_colour = GreyInk;
         lut.extra = ExtraBlockKind1(2);
         c.colour[kStandardRow] = LutResource(lut);
         return c;
       }},
  };
  for (const auto& c : cases) {
    Session s(c.config());
    ASSERT_EQ(s.SetUp(), CM_OK) << c.what;
    std::vector<std::uint8_t> source(1024, 10), planes(512, 0x5A);
    EXPECT_EQ(Halftone(s.halftone(), source.data(), planes.data(), 256, 0, 16, 0, 1, 0, nullptr, 0), CM_ERR_MODE)
        << c.what;
    EXPECT_EQ(planes[0], 0x5A);
  }
}

// An x resolution of 360 leads to mode 5, here compared with the 720 set-up. The index row has to
// be rewritten for 360, since the standard one was made for 720.
TEST(Dispatcher, ModeFiveAndModeZeroReachTheSameKernelWithTheSameFlag) {
  Configuration zero = StandardConfiguration(KernelId::kThreshold2BitColour);
  Configuration five = StandardConfiguration(KernelId::kThreshold2BitColour);
  five.ht.x_resolution = 360;
  IndexContents index;
  index.rows.push_back(IndexRow{kStandardRow, kStandardSet, "K3", "P0", 360, 720, "V0", 1, 2});
  five.colour[0] = IndexText(index);
  Session a(zero), b(five);
  ASSERT_EQ(a.SetUp(), CM_OK);
  ASSERT_EQ(b.SetUp(), CM_OK);
  // Neither -1 may remain: ChooseKernel has to write 0 to both flags.
  std::int32_t flag_a = -1, flag_b = -1;
  EXPECT_EQ(ContextView(b.halftone())->mode, 5);
  EXPECT_EQ(ChooseKernel(*ContextView(a.halftone()), flag_a), KernelId::kThreshold2BitColour);
  EXPECT_EQ(ChooseKernel(*ContextView(b.halftone()), flag_b), KernelId::kThreshold2BitColour);
  EXPECT_EQ(flag_a, 0);
  EXPECT_EQ(flag_b, 0);
}

// Set-up splits the replication so that repeat x (field7 + 1) = replication + 1 from 0 upwards: 3
// gives 2 x 2 = 4, and 4 gives 5 x 1 = 5. With -1 the repeat is 1 and the field stays -1.
TEST(Dispatcher, ReplicationSetUp) {
  struct Case {
    int replication, repeat, field7;
  } cases[] = {{-1, 1, -1}, {0, 1, 0}, {1, 1, 1}, {2, 3, 0}, {3, 2, 1}, {4, 5, 0}, {5, 3, 1}};
  for (const auto& c : cases) {
    Configuration config = StandardConfiguration(KernelId::kThresholdGrey);
    config.ht.replication = c.replication;
    Session s(config);
    ASSERT_EQ(s.SetUp(), CM_OK);
    ContextView ctx(s.halftone());
    EXPECT_EQ(ctx->repeat_factor, c.repeat) << c.replication;
    EXPECT_EQ(ctx->params.replication, c.field7) << c.replication;
    // The slot for repeated pixels is filled exactly when repeat_factor is not 1, so code that
    // reads it must look at the factor first.
    EXPECT_EQ(ctx->slots[kSlotReplicated].data != nullptr, c.repeat != 1) << c.replication;
  }
}

TEST(Dispatcher, EachSourcePixelServesReplicationPlusOneOutputPixels) {
  // The grey threshold kernel keeps no state between pixels, so repeating a
  // source pixel must equal handing over the repeated pixels themselves.
  for (int r : {1, 2, 3, 4, 5}) {
    // 64 fills the line, 61 ends inside a byte, and 7 stays within the first byte.
    for (unsigned count : {64u, 61u, 7u}) {
      StandardOptions o;
      o.width = 64;
      Configuration plain = StandardConfiguration(KernelId::kThresholdGrey, o);
      Configuration repeated = plain;
      repeated.ht.replication = r;
      Session a(plain), b(repeated);
      ASSERT_EQ(a.SetUp(), CM_OK);
      ASSERT_EQ(b.SetUp(), CM_OK);
      const auto source = RandomLine(64, r * 100 + count);
      std::vector<std::uint8_t> expanded(64);
      // Builds by hand what replication has to produce: with r = 2, output pixels 0 to 2 take
      // source pixel 0 and 3 to 5 take source pixel 1.
      for (int x = 0; x < 64; ++x) expanded[x] = source[x / (r + 1)];
      std::vector<std::uint8_t> pa(8, 0), pb(8, 0);
      for (std::uint32_t y = 0; y < 4; ++y) {
        ASSERT_EQ(Halftone(a.halftone(), expanded.data(), pa.data(), 8, 0, count, 0, 1, y, nullptr, 0), CM_OK);
        ASSERT_EQ(Halftone(b.halftone(), source.data(), pb.data(), 8, 0, count, 0, 1, y, nullptr, 0), CM_OK);
        ASSERT_EQ(pa, pb) << "replication " << r << " count " << count << " line " << y;
      }
    }
  }
}

// Bits before the position are kept and the rest of the last byte is cleared. At position 3 over
// 0xFF, the kept 111 and the values 1, 1, 0, 1, 1 make 0xFB, then 1, 1 and six zeros make 0xC0.
// Bytes past the last pixel are left alone.
TEST(Frame, PacksMostSignificantBitFirstWithPartialBytes) {
  struct Case {
    const char* what;
    int bits, position;
    std::vector<std::uint32_t> values;
    std::vector<std::uint8_t> before, after;
  } cases[] = {
      {"a whole byte", 1, 0, {1, 0, 1, 1, 0, 0, 0, 1}, {0xFF, 0xEE}, {0xB1, 0xEE}},
      {"keeps the bits above the first pixel and clears the rest of the last byte", 1, 3, {1, 1, 0, 1, 1, 1, 1},
       {0xFF, 0xFF, 0xEE}, {0xFB, 0xC0, 0xEE}},
      {"count 0 at position 3 clears the low bits", 1, 3, {}, {0xFF, 0x77}, {0xE0, 0x77}},
      {"count 0 at position 0 writes nothing", 1, 0, {}, {0xFF}, {0xFF}},
      {"ending on a byte boundary stores nothing more", 1, 4, {1, 0, 0, 1}, {0xAF, 0xCC}, {0xA9, 0xCC}},
      {"2-bit values", 2, 0, {3, 2, 1, 0, 1}, {0xFF, 0xFF}, {0xE4, 0x40}},
      {"2-bit at position 2", 2, 2, {3, 1}, {0xFF, 0xFF}, {0xFD, 0xFF}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> out = c.before;
    // The bit width is a template argument, so each width needs its own branch. finish() stores
    // the last partial byte.
    if (c.bits == 1) {
      PlanePacker<1, 1> p(out.data(), 0, c.position);
      for (auto v : c.values) p.put1(v);
      p.finish();
    } else {
      PlanePacker<2, 1> p(out.data(), 0, c.position);
      for (auto v : c.values) p.put1(v);
      p.finish();
    }
    EXPECT_EQ(out, c.after) << c.what;
  }
}

// 333 pixels leave 5 in the last 1-bit byte, and segments of 1, 3 or 13 start inside bytes, so a
// later call must keep the bits of the one before. 512 is longer than the line and comes down to a
// single call.
TEST(Frame, WholeLineAndAnySplitGiveTheSamePlanes) {
  struct Case {
    KernelId kernel;
    bool flat;
  } cases[] = {{KernelId::kThresholdGrey, false},
               {KernelId::kThreshold1BitColour, true},
               {KernelId::kThreshold2BitColour, true}};
  for (const auto& c : cases) {
    StandardOptions o;
    o.width = 333;
    Configuration config = StandardConfiguration(c.kernel, o);
    Session s(config);
    ASSERT_EQ(s.SetUp(), CM_OK);
    const std::size_t bytes = 333 * config.source_bytes_per_pixel();
    const auto source = c.flat ? std::vector<std::uint8_t>(bytes, 90) : RandomLine(bytes, 7);
    const std::size_t plane_bytes = config.plane_stride() * config.planes();
    std::vector<std::uint8_t> whole(plane_bytes, 0);
    ASSERT_EQ(s.Line(source.data(), 3, whole.data()), CM_OK);
    for (std::uint32_t segment : {1u, 3u, 8u, 13u, 100u, 512u}) {
      std::vector<std::uint8_t> split(plane_bytes, 0);
      ASSERT_EQ(s.Line(source.data(), 3, split.data(), segment), CM_OK);
      EXPECT_EQ(split, whole) << KernelName(c.kernel) << " segment " << segment;
    }
  }
}

// RunKernel is called directly, without going through Halftone. Rows that break several rules at
// once show the order by the code that wins: option, then width, then bits, then enable. 17 pixels
// exceed the width of 16 by one.
TEST(Frame, KernelChecksComeInOrderAndWriteNothing) {
  StandardOptions o;
  o.width = 16;
  Session grey(StandardConfiguration(KernelId::kThresholdGrey, o));
  Session colour(StandardConfiguration(KernelId::kThreshold2BitColour, o));
  Session colour_one_bit(StandardConfiguration(KernelId::kColour1Bit, o));
  ASSERT_EQ(grey.SetUp(), CM_OK);
  ASSERT_EQ(colour.SetUp(), CM_OK);
  ASSERT_EQ(colour_one_bit.SetUp(), CM_OK);
  std::vector<std::uint8_t> source(64, 50), planes(64, 0x5A);
  struct Case {
    const char* what;
    KernelId kernel;
    HGLOBAL handle;
    int option;
    unsigned count;
    int enable;
    DWORD code;
  } cases[] = {
      {"option before width", KernelId::kThresholdGrey, grey.halftone(), 1, 17, 0, CM_ERR_OPTION},
      {"width before enable", KernelId::kThresholdGrey, grey.halftone(), 0, 17, 0, CM_ERR_SEGMENT},
      {"enable", KernelId::kThresholdGrey, grey.halftone(), 0, 16, 0, CM_ERR_ENABLE},
      {"option not checked by the colour kernels", KernelId::kThreshold2BitColour, colour.halftone(), 1, 16, 1, CM_OK},
      {"bits before enable", KernelId::kColour2Bit, colour_one_bit.halftone(), 0, 16, 0, CM_ERR_BITS},
      {"width before bits", KernelId::kColour2Bit, colour_one_bit.halftone(), 0, 17, 0, CM_ERR_SEGMENT},
      {"option of the grey diffusion kernel", KernelId::kGrey1Bit, grey.halftone(), 2, 16, 1, CM_ERR_OPTION},
  };
  for (const auto& c : cases) {
    std::fill(planes.begin(), planes.end(), 0x5A);
    // args points into the context, so the view has to outlive RunKernel.
    ContextView ctx(c.handle);
    KernelArgs args{&*ctx, source.data(), planes.data(), 8, 0, c.count, 0, c.enable, 0, 0, c.option};
    EXPECT_EQ(RunKernel(c.kernel, args), c.code) << c.what;
    if (c.code != CM_OK) {
      for (auto b : planes) ASSERT_EQ(b, 0x5A) << c.what;
    }
  }
}

}  // namespace
}  // namespace inkdither::testdriver
