// The fast kernels give the plain kernels' lines byte for byte, on random
// lines and on edge lines (flat, extreme, steps), in every variant.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "stage_kernels.h"
#include "weight_tables.h"

namespace replaycore::photo {
namespace {

// Not a multiple of 4 or 8, so a kernel that works in groups also has to handle leftover pixels.
constexpr int kCount = 67;

// Random lines of a kind: 0 random bytes, 1 flat, 2 only 0 and 255,
// 3 smooth with grain, 4 steps.
std::vector<std::uint8_t> ByteLine(std::mt19937& random, int kind, int row) {
  // Sixteen pixels more than a line's output, as room for windows that reach beyond the last pixel
  // written.
  std::vector<std::uint8_t> line(3 * (kCount + 16));
  for (std::size_t i = 0; i < line.size(); ++i) {
    int v;
    switch (kind) {
      case 0: v = static_cast<int>(random() & 255); break;
      // Flat along the line but not grey: the channels are 77, 117 and 157.
      case 1: v = 77 + static_cast<int>(i % 3) * 40; break;
      case 2: v = (random() & 1) ? 255 : 0; break;
      case 3: v = static_cast<int>(i / 3) * 3 + row * 5 + static_cast<int>(random() % 9); break;
      // Steps ten pixels long that move by one pixel per row, so a window of several rows sees
      // slanted edges.
      default: v = (i / 3 + row) % 20 < 10 ? 20 + static_cast<int>(i % 3) * 90 : 240; break;
    }
    // The smooth kind can run past 255: its last pixel reaches 246 before the row offset and the
    // grain are added.
    line[i] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
  return line;
}

// Turns bytes into the luminance and difference triples the integer kernels take: y, first channel
// minus y, third channel minus y. For 255, 0, 0 the luminance is 9690 >> 7 = 75, which gives 75,
// 180, -75. The weights add up to 128, so a grey has both differences at 0.
std::vector<std::int32_t> IntLine(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::int32_t> ints(bytes.size());
  for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) {
    int y = (38 * bytes[i] + 76 * bytes[i + 1] + 14 * bytes[i + 2]) >> 7;
    ints[i] = y;
    ints[i + 1] = bytes[i] - y;
    ints[i + 2] = bytes[i + 2] - y;
  }
  return ints;
}

// The rows a kernel's window covers, as bytes and as integer triples of the same pixels. The
// pointer lists refer to this object's own lines, so it must outlive the kernel calls, and a copy
// would still point into the original.
struct Window {
  std::vector<std::vector<std::uint8_t>> bytes;
  std::vector<std::vector<std::int32_t>> ints;
  std::vector<const std::uint8_t*> byte_rows;
  std::vector<const std::int32_t*> int_rows;
  Window(std::mt19937& random, int kind, int rows) {
    for (int r = 0; r < rows; ++r) {
      // Kind 5 mixes the other five, one per row, which puts flat, random and extreme lines next
      // to each other in a window.
      bytes.push_back(ByteLine(random, kind == 5 ? r % 5 : kind, r));
      ints.push_back(IntLine(bytes.back()));
    }
    for (int r = 0; r < rows; ++r) byte_rows.push_back(bytes[r].data()), int_rows.push_back(ints[r].data());
  }
};

TEST(PhotoKernelAgreement, Sharpening) {
  // A fixed seed gives the same lines on each run, so a failure can be repeated from the trial
  // number it prints.
  std::mt19937 random(1);
  for (int trial = 0; trial < 60; ++trial) {
    Window w(random, trial % 6, 5);
    for (int amount : {0, 128, 300, 512}) {
      for (int threshold : {-1, 0, 5, 20, 100, 359, 360}) {
        for (int count : {kCount, 5, 4, 1}) {
          // Full length and zeroed even for short counts. Because the whole vectors are compared,
          // a stray non-zero value written past the count by one kernel shows up as well.
          std::vector<std::uint8_t> plain(3 * kCount), fast(3 * kCount);
          std::vector<std::int32_t> columns(kCount);
          SharpenKernel(w.int_rows.data(), count, amount, threshold, plain.data());
          SharpenKernelFast(w.int_rows.data(), count, amount, threshold, columns.data(), fast.data());
          ASSERT_EQ(plain, fast) << trial << " " << amount << " " << threshold << " " << count;
        }
      }
    }
  }
}

TEST(PhotoKernelAgreement, Glow) {
  std::mt19937 random(2);
  for (int trial = 0; trial < 60; ++trial) {
    Window w(random, trial % 6, 9);
    for (int level : {0, 5, 10}) {
      GlowWeights weights = GlowWeightsOfLevel(level);
      for (int count : {kCount, 9, 2, 1}) {
        std::vector<std::uint8_t> plain(3 * kCount), fast(3 * kCount);
        // Both kernels use this buffer in turn, so the fast one starts on what the plain one left
        // and its result must not depend on that.
        std::vector<std::int32_t> columns(6 * (kCount + 8));
        GlowKernel(w.byte_rows.data(), count, weights, columns.data(), plain.data());
        GlowKernelFast(w.byte_rows.data(), count, weights, columns.data(), fast.data());
        ASSERT_EQ(plain, fast) << trial << " " << level << " " << count;
      }
    }
  }
}

TEST(PhotoKernelAgreement, Noise) {
  std::mt19937 random(3);
  for (int trial = 0; trial < 60; ++trial) {
    // Nine rows are handed over for the smaller sizes too, so the call has the same form for each
    // size.
    Window w(random, trial % 6, 9);
    for (NoiseKernelSize size : {NoiseKernelSize::k3x3, NoiseKernelSize::k7x7, NoiseKernelSize::k9x9}) {
      for (int count : {kCount, 9, 8, 1}) {
        std::vector<std::uint8_t> plain(3 * kCount), fast(3 * kCount);
        // The noise stage gives bytes and integer triples; both are compared, since equal bytes
        // could hide a difference lost in the clamping.
        std::vector<std::int32_t> plain_ints(3 * kCount), fast_ints(3 * kCount), columns(6 * kCount);
        NoiseKernel(size, w.int_rows.data(), count, plain.data(), plain_ints.data());
        NoiseKernelFast(size, w.int_rows.data(), count, columns.data(), fast.data(), fast_ints.data());
        ASSERT_EQ(plain, fast) << trial << " " << static_cast<int>(size) << " " << count;
        ASSERT_EQ(plain_ints, fast_ints) << trial << " " << static_cast<int>(size) << " " << count;
      }
    }
  }
}

TEST(PhotoKernelAgreement, Tone) {
  std::mt19937 random(4);
  std::vector<std::uint8_t> store(16 * 256);
  PexCurveTables curves{};
  LuminanceTables luminance{};
  for (std::uint32_t v = 0; v < 256; ++v) {
    luminance.red[v] = 38 * v, luminance.green[v] = 76 * v, luminance.blue[v] = 14 * v;
  }
  for (int trial = 0; trial < 40; ++trial) {
    for (int set = 0; set < 4; ++set)
      for (int t = 0; t < 4; ++t) {
        // Sixteen tables side by side in one store: set 2, table 3 starts at 256 * 11 = 2816. The
        // curves hold just pointers, so the store must outlive them, and refilling it changes the
        // tables in place.
        curves.tables[set][t] = store.data() + 256 * (4 * set + t);
        for (int v = 0; v < 256; ++v) {
          // By turns the identity, random bytes and a ramp that wraps. For set 1, table 2 and v =
          // 100 the ramp gives (200 + 60) % 256 = 4, so the kernels also meet curves that fall
          // suddenly.
          int value = trial % 3 == 0   ? v
                      : trial % 3 == 1 ? static_cast<int>(random() & 255)
                                       : (v * (set + 1) + t * 30) % 256;
          curves.tables[set][t][v] = static_cast<std::uint8_t>(value);
        }
      }
    // From 0 to 128, both ends included.
    curves.saturation_amount = static_cast<std::int32_t>(random() % 129);
    Window w(random, trial % 6, 1);
    for (int scene : {0, 1, 2, 3, 4}) {
      for (int colour = 0; colour <= 8; ++colour) {
        for (bool saturation : {false, true}) {
          ToneSettings settings{&curves, &luminance, scene, colour, saturation};
          std::vector<std::uint8_t> plain(3 * kCount), fast(3 * kCount);
          std::vector<std::int32_t> plain_ints(3 * kCount), fast_ints(3 * kCount);
          ToneKernel(settings, w.bytes[0].data(), kCount, plain.data(), plain_ints.data());
          ToneKernelFast(settings, w.bytes[0].data(), kCount, fast.data(), fast_ints.data());
          ASSERT_EQ(plain, fast) << trial << " " << scene << " " << colour << " " << saturation;
          ASSERT_EQ(plain_ints, fast_ints) << trial << " " << scene << " " << colour << " " << saturation;
        }
      }
    }
  }
}

// Lines without memory colours, where the fast kernel takes eight pixels at
// a time: every pair of two channels with the third at 0, 128 or 255, as one
// long line, at the saturation amounts that bound its products, with the
// identity and a steep base curve, and with luminance tables other than the
// engine's.
TEST(PhotoKernelAgreement, ToneWithoutMemoryColoursOverEveryChannelPair) {
  std::vector<std::uint8_t> line;
  for (int third : {0, 128, 255}) {
    for (int a = 0; a < 256; ++a) {
      for (int b = 0; b < 256; ++b) {
        // The third value goes first when it is 128 and last otherwise, so the pairs do not always
        // run over the same two channels.
        if (third == 128) line.insert(line.end(), {static_cast<std::uint8_t>(third), static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)});
        else line.insert(line.end(), {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(third)});
      }
    }
  }
  // 196608 pixels less 5 leave 196603, which is 3 over a multiple of 8, so the end of the line
  // cannot be done in full groups.
  const auto count = static_cast<std::int32_t>(line.size() / 3) - 5;  // not a whole number of chunks
  std::vector<std::uint8_t> store(16 * 256);
  const struct {
    bool steep;
    std::uint32_t red_weight;
    int amount;
    bool saturation;
  } cases[] = {{false, 38, 128, true}, {false, 38, 51, true}, {false, 38, 0, false}, {true, 38, 128, true},
               {false, 37, 128, true}};
  for (const auto& c : cases) {
    PexCurveTables curves{};
    for (int set = 0; set < 4; ++set)
      for (int t = 0; t < 4; ++t) {
        curves.tables[set][t] = store.data() + 256 * (4 * set + t);
        // The steep curve reaches 255 from v = 128 on, which pushes many results to the upper
        // limit.
        for (int v = 0; v < 256; ++v) curves.tables[set][t][v] = static_cast<std::uint8_t>(c.steep ? std::min(255, 2 * v) : v);
      }
    curves.saturation_amount = c.amount;
    LuminanceTables luminance{};
    for (std::uint32_t v = 0; v < 256; ++v) {
      luminance.red[v] = c.red_weight * v, luminance.green[v] = 76 * v, luminance.blue[v] = 14 * v;
    }
    SCOPED_TRACE(::testing::Message() << "steep " << c.steep << " red weight " << c.red_weight << " amount "
                                      << c.amount << " saturation " << c.saturation);
    ToneSettings settings{&curves, &luminance, 1, 0, c.saturation};
    std::vector<std::uint8_t> plain(3 * count), fast(3 * count), bytes_only(3 * count);
    std::vector<std::int32_t> plain_ints(3 * count), fast_ints(3 * count);
    ToneKernel(settings, line.data(), count, plain.data(), plain_ints.data());
    ToneKernelFast(settings, line.data(), count, fast.data(), fast_ints.data());
    // The integer output may be null. The bytes must then come out the same as when both are
    // written.
    ToneKernelFast(settings, line.data(), count, bytes_only.data(), nullptr);
    ASSERT_EQ(plain, fast);
    ASSERT_EQ(plain_ints, fast_ints);
    ASSERT_EQ(plain, bytes_only);
  }
}

// The eight-pixel kernel's results laid out in each way the processor has,
// over line lengths around the layout steps (8 and 16 pixels, 64-pixel
// chunks): same bytes and ints as the plain kernel, nothing written past the
// line.
TEST(PhotoKernelAgreement, ToneLayoutWaysOverLineLengths) {
  std::mt19937 random(29);
  std::vector<std::uint8_t> store(16 * 256);
  PexCurveTables curves{};
  for (int set = 0; set < 4; ++set)
    for (int t = 0; t < 4; ++t) {
      curves.tables[set][t] = store.data() + 256 * (4 * set + t);
      for (int v = 0; v < 256; ++v) curves.tables[set][t][v] = static_cast<std::uint8_t>(std::min(255, v + v / 4));
    }
  curves.saturation_amount = 96;
  LuminanceTables luminance{};
  for (std::uint32_t v = 0; v < 256; ++v) luminance.red[v] = 38 * v, luminance.green[v] = 76 * v, luminance.blue[v] = 14 * v;
  // The plain way can be run on any processor. The other is added only where the processor has it,
  // so a machine without it checks fewer cases.
  std::vector<ShuffleWay> ways{ShuffleWay::kPlain};
  if (ProcessorHas(ShuffleWay::kByteShuffle)) ways.push_back(ShuffleWay::kByteShuffle);
  constexpr std::uint8_t kGuardByte = 0x5A;
  constexpr std::int32_t kGuardInt = -12345;
  for (ShuffleWay way : ways) {
    for (bool saturation : {false, true}) {
      for (std::int32_t count : {1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 130, 600}) {
        SCOPED_TRACE(::testing::Message() << "way " << static_cast<int>(way) << ", saturation " << saturation << ", "
                                          << count << " pixels");
        std::vector<std::uint8_t> in(3 * static_cast<std::size_t>(count));
        for (auto& byte : in) byte = static_cast<std::uint8_t>(random());
        ToneSettings settings{&curves, &luminance, 1, 0, saturation};
        // 48 extra elements, 16 pixels' worth, filled with a guard value. A layout step that
        // stores a full group beyond the line's end would overwrite them.
        std::vector<std::uint8_t> plain(3 * count), fast(3 * count + 48, kGuardByte);
        std::vector<std::int32_t> plain_ints(3 * count), fast_ints(3 * count + 48, kGuardInt);
        ToneKernel(settings, in.data(), count, plain.data(), plain_ints.data());
        ToneKernelFast(settings, in.data(), count, fast.data(), fast_ints.data(), way);
        // The plain vectors are shorter, so the first 3 * count elements are compared here and the
        // guards separately below.
        ASSERT_TRUE(std::equal(plain.begin(), plain.end(), fast.begin()));
        ASSERT_TRUE(std::equal(plain_ints.begin(), plain_ints.end(), fast_ints.begin()));
        ASSERT_TRUE(std::all_of(fast.begin() + 3 * count, fast.end(), [](std::uint8_t b) { return b == kGuardByte; }));
        ASSERT_TRUE(std::all_of(fast_ints.begin() + 3 * count, fast_ints.end(), [](std::int32_t v) { return v == kGuardInt; }));
      }
    }
  }
}

}  // namespace
}  // namespace replaycore::photo

namespace replaycore::photo {
namespace {

TEST(PhotoKernelAgreement, Upscaling) {
  std::mt19937 random(5);
  for (int s = 2; s <= 4; ++s) {
    for (int variant = 0; variant < 4; ++variant) {
      const bool sharp = variant > 0;
      // Variant 0 is the unsharpened one; variants 1 to 3 sharpen at levels 0, 5 and 10.
      const int level = (variant - 1) * 5;
      const std::int32_t* weights = TapWeights(s, sharp, level);
      // The products are worked out beforehand, entry 256 * t + v being v times weight t, the
      // layout that a shared weight set has too.
      std::vector<std::int32_t> tables(256 * WeightTableCount(s));
      for (int t = 0; t < WeightTableCount(s); ++t)
        for (int v = 0; v < 256; ++v) tables[256 * t + v] = v * weights[t];
      for (int trial = 0; trial < 12; ++trial) {
        Window w(random, trial % 6, 4);
        for (int bpp : {3, 4}) {
          // The three positions after the pixel size run 2, 1, 0 for 3-byte pixels and 1, 2, 3 for
          // 4-byte ones, so both channel orders are covered.
          UpscaleLayout layout{s, bpp, bpp == 3 ? 2 : 1, bpp == 3 ? 1 : 2, bpp == 3 ? 0 : 3, tables.data(), weights};
          // From 1 to 45 blocks in steps of 4, so one block is left over after any groups of four.
          // The kernels take the first and last block, both included: 7 to 7 + blocks - 1.
          const int blocks = 1 + trial * 4;
          // Offsets in integers, three to a pixel. The second set uses the first pixel twice, as
          // at an edge with no neighbour before it.
          const std::int32_t offsets[2][4] = {{0, 3, 6, 9}, {0, 0, 3, 6}};
          for (const auto& offset : offsets) {
            // Four zeroed rows, each one block longer than needed. With s = 2 or 3 the spare rows
            // must stay equal too, so a write to a wrong row or past the end is noticed.
            std::vector<std::vector<std::uint8_t>> plain(4, std::vector<std::uint8_t>(bpp * s * (blocks + 1), 0)),
                fast = plain;
            std::uint8_t* p[4] = {plain[0].data(), plain[1].data(), plain[2].data(), plain[3].data()};
            std::uint8_t* f[4] = {fast[0].data(), fast[1].data(), fast[2].data(), fast[3].data()};
            std::vector<std::int32_t> scratch(4 * (blocks + 4));
            UpscaleKernel(w.int_rows.data(), offset, 7, 7 + blocks - 1, p, layout);
            UpscaleKernelFast(w.int_rows.data(), offset, 7, 7 + blocks - 1, f, layout, scratch.data());
            ASSERT_EQ(plain, fast) << s << " " << variant << " " << trial << " " << bpp;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace replaycore::photo

namespace replaycore::photo {
namespace {

TEST(PhotoKernelAgreement, Texture) {
  std::mt19937 random(6);
  for (int side : {128, 256}) {
    std::vector<std::uint8_t> pattern(side * side);
    for (std::uint8_t& v : pattern) v = static_cast<std::uint8_t>(random());
    for (int contrast : {20, 40, 60}) {
      TextureState state{};
      // The state refers to the pattern without copying it, so the vector has to live as long as
      // the kernels run.
      state.pattern = pattern.data();
      state.side = side;
      BuildTextureCurve(contrast, state.curve);
      for (int trial = 0; trial < 20; ++trial) {
        Window w(random, trial % 6, 1);
        // Positions go well past the pattern's side, so they must wrap: 999 with a side of 128
        // falls on 999 - 7 * 128 = 103.
        const auto x = static_cast<std::int32_t>(random() % 1000);
        const auto y = static_cast<std::int32_t>(random() % 1000);
        std::vector<std::uint8_t> plain(3 * kCount), fast(3 * kCount);
        TextureKernel(x, y, kCount, w.bytes[0].data(), plain.data(), state);
        std::vector<std::int16_t> shifts(3 * kCount);
        TextureKernelFast(x, y, kCount, w.bytes[0].data(), fast.data(), state, shifts.data());
        ASSERT_EQ(plain, fast) << side << " " << contrast << " " << x << "," << y;
      }
      // Lines over several periods of the pattern, from every kind of start.
      for (std::int32_t count : {1, 600}) {
        std::vector<std::uint8_t> line(3 * static_cast<std::size_t>(count));
        for (std::uint8_t& v : line) v = static_cast<std::uint8_t>(random());
        // Starting on the pattern's last column, the line wraps after a single pixel. At 600
        // pixels it then crosses the seam several more times, with either side.
        for (std::int32_t x : {0, side - 1, side, 3 * side + 5}) {
          std::vector<std::uint8_t> plain(line.size()), fast(line.size());
          std::vector<std::int16_t> shifts(line.size());
          TextureKernel(x, 7, count, line.data(), plain.data(), state);
          TextureKernelFast(x, 7, count, line.data(), fast.data(), state, shifts.data());
          ASSERT_EQ(plain, fast) << side << " " << contrast << " " << x << " " << count;
        }
      }
    }
  }
}

}  // namespace
}  // namespace replaycore::photo
