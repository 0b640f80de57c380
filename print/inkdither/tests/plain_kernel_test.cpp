// Every kernel against its plain form: the same result codes, planes, error
// lines and remembered line, bit for bit, on seeded random pictures of line
// widths from 1 to 6,000 pixels, under every replication, in segments that
// start at any pixel and bit position, on lines that step, repeat, skip and
// go back. A failure names its seed; set INKDITHER_SEED to replay it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "halftone/dispatcher.h"
#include "kernels/kernels.h"
#include "tests/test_support.h"

namespace inkdither::testdriver {
namespace {

unsigned TestSeed() {
  const char* text = std::getenv("INKDITHER_SEED");
  return text ? static_cast<unsigned>(std::strtoul(text, nullptr, 0)) : 20261214u;
}

// Source lines of flat runs, white, black, noise and complementary pairs.
void RandomSource(std::mt19937& random, std::vector<std::uint8_t>& out, int bpp) {
  std::size_t i = 0;
  while (i < out.size()) {
    const std::size_t run = (1 + random() % (random() % 4 == 0 ? 300 : 20)) * static_cast<std::size_t>(bpp);
    const unsigned kind = random() % 6;
    const std::uint8_t flat[3] = {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                                  static_cast<std::uint8_t>(random())};
    for (std::size_t k = 0; k < run && i < out.size(); ++k, ++i) {
      const std::size_t pixel = i / static_cast<std::size_t>(bpp);
      const int c = static_cast<int>(i % static_cast<std::size_t>(bpp)) % 3;
      switch (kind) {
        case 0: out[i] = flat[c]; break;
        case 1: out[i] = 255; break;
        case 2: out[i] = 0; break;
        case 3: out[i] = static_cast<std::uint8_t>(random()); break;
        case 4: out[i] = (pixel + flat[c]) % 2 ? 255 : 0; break;
        default: out[i] = static_cast<std::uint8_t>(std::clamp(flat[c] + static_cast<int>(random() % 9) - 4, 0, 255));
      }
    }
  }
}

// The line widths each kernel meets: the edges and random ones between.
std::vector<int> Widths(std::mt19937& random) {
  return {1, 2 + static_cast<int>(random() % 30), 33 + static_cast<int>(random() % 700),
          700 + static_cast<int>(random() % 5300), 6000};
}

struct KernelRun {
  KernelId kernel;
  int width;
  int replication;
  bool pairMode;
  int matrixWidth, matrixHeight;  // a shuffled matrix of this size; 0 keeps the ordered one
};

std::string Describe(const KernelRun& r, unsigned seed) {
  return std::string(KernelName(r.kernel)) + " width " + std::to_string(r.width) + " replication " +
         std::to_string(r.replication) + (r.pairMode ? " pair mode" : "") + " matrix " +
         std::to_string(r.matrixWidth) + " x " + std::to_string(r.matrixHeight) + " (INKDITHER_SEED=" +
         std::to_string(seed) + ")";
}

// Every cell value once, in random places: neighbouring phases then differ
// by much more than in an ordered matrix, so a phase taken from the wrong
// column or row shows.
void ShuffledMatrix(Configuration& c, int width, int height, std::mt19937& random) {
  std::vector<std::uint16_t> values(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint16_t>(i);
  std::shuffle(values.begin(), values.end(), random);
  for (int k = 0; k < 4; ++k) c.halftone[kStandardMatrix + k] = ThresholdMatrix(width, height, values);
}

// Drives one configuration through both forms and compares after every call.
void Compare(const KernelRun& run, std::mt19937& random, unsigned seed) {
  const std::string name = Describe(run, seed);
  Configuration c = StandardConfiguration(run.kernel, {.width = run.width, .pair_mode = run.pairMode});
  c.ht.replication = run.replication;
  if (run.matrixWidth) ShuffledMatrix(c, run.matrixWidth, run.matrixHeight, random);
  Session fast(c), plain(c);
  ASSERT_EQ(fast.SetUp(), CM_OK) << name;
  ASSERT_EQ(plain.SetUp(), CM_OK) << name;
  ASSERT_EQ(KernelFor(fast.halftone()), run.kernel) << name;
  ContextView(fast.halftone())->reference_kernels = false;
  ContextView(plain.halftone())->reference_kernels = true;
  const int bpp = c.source_bytes_per_pixel();
  const int bits = c.ht.bits_per_pixel == 2 ? 2 : 1;
  const int perByte = 8 / bits;
  const std::uint32_t width = static_cast<std::uint32_t>(c.ht.line_width);
  // Room for the widest source any segment may read.
  std::vector<std::uint8_t> source(static_cast<std::size_t>(2 * width + 2) * bpp);
  std::uint32_t y = random() % 64;
  const int lines = width > 2000 ? 3 : 6;
  for (int line = 0; line < lines; ++line) {
    RandomSource(random, source, bpp);
    const unsigned step = random() % 12;
    y = step == 0 ? y : step == 1 ? y + 2 + random() % 3 : step == 2 && y > 3 ? y - 3 : y + 1;
    std::uint32_t x = random() % 4 == 0 ? random() % width : 0;
    while (x < width) {
      const std::uint32_t count = std::min<std::uint32_t>(width - x, random() % 3 == 0 ? random() % 9 : 1 + random() % 900);
      std::size_t sourcePixel = x;
      if (c.ht.replication == -1) sourcePixel = 2 * static_cast<std::size_t>(x);
      else if (c.ht.replication >= 1) sourcePixel = x / static_cast<std::size_t>(c.ht.replication + 1);
      const int bit = static_cast<int>(random() % static_cast<unsigned>(perByte));
      const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>((bit * bits + count * bits) / 8 + 2);
      std::vector<std::uint8_t> fastPlanes(static_cast<std::size_t>(stride) * 6), plainPlanes;
      for (auto& b : fastPlanes) b = static_cast<std::uint8_t>(random());
      plainPlanes = fastPlanes;
      const int option = random() % 16 == 0 ? 1 : 0;
      const std::uint8_t* from = source.data() + sourcePixel * static_cast<std::size_t>(bpp);
      const DWORD a =
          Halftone(fast.halftone(), from, fastPlanes.data(), stride, bit, count, x, 1, static_cast<int>(y), nullptr, option);
      const DWORD b = Halftone(plain.halftone(), from, plainPlanes.data(), stride, bit, count, x, 1, static_cast<int>(y),
                               nullptr, option);
      ASSERT_EQ(a, b) << name << " line " << y << " x " << x << " count " << count;
      ASSERT_EQ(fastPlanes, plainPlanes) << name << " line " << y << " x " << x << " count " << count << " bit " << bit;
      x += count + (random() % 6 == 0 ? random() % 9 : 0);
    }
    const ContextView f(fast.halftone()), p(plain.halftone());
    ASSERT_EQ(f->previous_line, p->previous_line) << name;
    ASSERT_EQ(f->previous_segment_end, p->previous_segment_end) << name;
    for (int e = 1; e <= 3; ++e) {
      if (!f->slots[e].data) continue;
      for (std::int32_t i = -kErrorMargin; i < c.ht.line_width + kErrorMargin; ++i)
        ASSERT_EQ(f->error_line(e)[i], p->error_line(e)[i]) << name << " line " << y << " error line " << e << " x " << i;
    }
  }
}

bool MergesPairsByMode(KernelId kernel) {
  return kernel == KernelId::kThreshold2BitColour || kernel == KernelId::kGrey2BitCompact ||
         kernel == KernelId::kColour2BitMode;
}

TEST(PlainKernels, EveryKernelMatchesItsPlainForm) {
  const unsigned seed = TestSeed();
  std::mt19937 random(seed);
  for (int k = 0; k < static_cast<int>(KernelId::kCount); ++k) {
    const KernelId kernel = static_cast<KernelId>(k);
    std::vector<int> widths = Widths(random);
    int w = 0;
    for (int replication : {0, 1, -1, 2, 3}) {
      for (bool pairMode : {false, true}) {
        // The modes with the complementary test come with pair merging only.
        if (pairMode && (!MergesPairsByMode(kernel) || replication != -1)) continue;
        static const int kMatrices[][2] = {{0, 0}, {128, 128}, {16, 24}, {64, 8}};
        const auto& matrix = kMatrices[random() % 4];
        const KernelRun run{kernel,   widths[static_cast<std::size_t>(w++) % widths.size()], replication, pairMode,
                            matrix[0], matrix[1]};
        Compare(run, random, seed);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace inkdither::testdriver
