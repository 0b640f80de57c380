// The fast kernels against the plain ones on arbitrary lines and settings.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_bytes.h"
#include "stage_kernels.h"
#include "weight_tables.h"

using namespace replaycore::photo;
using replaycore::photo::fuzzing::FuzzBytes;

namespace {

// Gives the same rows and settings to a plain kernel and its fast counterpart and aborts when
// their results differ. One input fixes the pixel count, fills nine rows of bytes, derives a
// luminance and difference form of each row, and then picks a kernel pair and its settings. The
// two result buffers of a pair start out equal, so a stray write by one kernel that changes a
// value inside them shows up too. FuzzBytes gives zeros once the input is used up, so the order of
// the reads decides what a stored input means.
void Require(bool condition) {
  if (!condition) std::abort();
}

constexpr int kMaxCount = 48;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzBytes in(data, size);
  const int count = in.pick(kMaxCount) + 1;
  // Rows hold 64 pixels of three values, 192 in all, while a line has at most 48 pixels. Reads up
  // to 16 pixels past the longest line therefore stay inside the vectors.
  const int width = 3 * (kMaxCount + 16);
  std::vector<std::vector<std::uint8_t>> bytes(9, std::vector<std::uint8_t>(width));
  std::vector<std::vector<std::int32_t>> ints(9, std::vector<std::int32_t>(width));
  const std::uint8_t* byte_rows[9];
  const std::int32_t* int_rows[9];
  for (int r = 0; r < 9; ++r) {
    // The nine rows take 1728 bytes before the kernel is chosen, so an input of up to 1729 bytes
    // ends in case 0 with zeros for its settings.
    for (int i = 0; i < width; ++i) bytes[r][i] = in.byte();
    for (int i = 0; i + 2 < width; i += 3) {
      // The weights add up to 128, so the shift by 7 keeps y within 0 to 255. The bytes 255, 0, 0
      // give 9690 >> 7 = 75, and the stored triple is 75, 180, -75.
      const int y = (38 * bytes[r][i] + 76 * bytes[r][i + 1] + 14 * bytes[r][i + 2]) >> 7;
      ints[r][i] = y;
      ints[r][i + 1] = bytes[r][i] - y;
      ints[r][i + 2] = bytes[r][i + 2] - y;
    }
    byte_rows[r] = bytes[r].data();
    int_rows[r] = ints[r].data();
  }
  std::vector<std::uint8_t> plain(3 * kMaxCount), fast(3 * kMaxCount);
  std::vector<std::int32_t> plain_ints(3 * kMaxCount), fast_ints(3 * kMaxCount), scratch(6 * (kMaxCount + 8));

  switch (in.pick(7)) {
    case 0: {
      // The remainder keeps the sign of the 32-bit value, so this branch gives amounts from -4095
      // to 4095, negative ones included.
      std::int32_t amount = in.pick(2) ? in.pick_wide(600) : in.word32() % 4096;
      std::int32_t threshold = in.pick(2) ? in.pick_wide(400) - 2 : in.word32();
      SharpenKernel(int_rows, count, amount, threshold, plain.data());
      SharpenKernelFast(int_rows, count, amount, threshold, scratch.data(), fast.data());
      Require(plain == fast);
      break;
    }
    case 1: {
      GlowWeights weights = GlowWeightsOfLevel(in.pick(3) * 5);
      GlowKernel(byte_rows, count, weights, scratch.data(), plain.data());
      GlowKernelFast(byte_rows, count, weights, scratch.data(), fast.data());
      Require(plain == fast);
      break;
    }
    case 2: {
      NoiseKernelSize kernel = static_cast<NoiseKernelSize>(in.pick(3));
      NoiseKernel(kernel, int_rows, count, plain.data(), plain_ints.data());
      NoiseKernelFast(kernel, int_rows, count, scratch.data(), fast.data(), fast_ints.data());
      Require(plain == fast && plain_ints == fast_ints);
      break;
    }
    case 4: {
      const int side = in.pick(2) ? 128 : 256;
      std::vector<std::uint8_t> pattern(side * side);
      // The i * 7 term keeps the pattern varying after the input has run out; with bytes alone the
      // rest would be flat zeros and a wrong position could go unnoticed.
      for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i * 7 + in.byte());
      TextureState state{};
      state.pattern = pattern.data();
      state.side = side;
      BuildTextureCurve(20 * (in.pick(3) + 1), state.curve);
      const std::int32_t x = in.pick_wide(5000), y = in.pick_wide(5000);
      TextureKernel(x, y, count, bytes[0].data(), plain.data(), state);
      std::vector<std::int16_t> shifts(3 * count);
      TextureKernelFast(x, y, count, bytes[0].data(), fast.data(), state, shifts.data());
      Require(plain == fast);
      break;
    }
    case 3: {
      const int s = in.pick(3) + 2, variant = in.pick(4), bpp = in.pick(2) + 3;
      // Variant 0 passes false with -5, while variants 1 to 3 pass true with 0, 5 and 10.
      const std::int32_t* weights = TapWeights(s, variant > 0, (variant - 1) * 5);
      std::vector<std::int32_t> tables(256 * WeightTableCount(s));
      for (int t = 0; t < WeightTableCount(s); ++t)
        for (int v = 0; v < 256; ++v) tables[256 * t + v] = v * weights[t];
      // The three offsets are picked independently below bpp and can coincide. Both kernels must
      // then leave the same value in the shared byte.
      UpscaleLayout layout{s, bpp, in.pick(bpp), in.pick(bpp), in.pick(bpp), tables.data(), weights};
      const int blocks = (count + 3) / 4;
      const std::int32_t left = in.pick(2) ? 3 : 0;
      // The steps are three values, one pixel. With left at 0 the offsets are 0, 0, 3, 6, so the
      // first pixel is used twice; with 3 they are 0, 3, 6, 9.
      const std::int32_t offsets[4] = {0, left, left + 3, left + 6};
      // One block more than is asked for, zeroed in both, so that a write into the spare block
      // differs from the other copy.
      std::vector<std::vector<std::uint8_t>> a(4, std::vector<std::uint8_t>(bpp * s * (blocks + 1), 0)), b = a;
      std::uint8_t* pa[4] = {a[0].data(), a[1].data(), a[2].data(), a[3].data()};
      std::uint8_t* pb[4] = {b[0].data(), b[1].data(), b[2].data(), b[3].data()};
      UpscaleKernel(int_rows, offsets, 0, blocks - 1, pa, layout);
      UpscaleKernelFast(int_rows, offsets, 0, blocks - 1, pb, layout, scratch.data());
      Require(a == b);
      break;
    }
    case 6: {
      // Channels between a layout and R, G, B lines, shuffled against plain;
      // bytes past the line and a pixel's other bytes keep their values.
      const ChannelOffsets layouts[] = {{0, 1, 2, 3}, {2, 1, 0, 3}, {1, 2, 3, 4}, {2, 1, 0, 4}, {0, 1, 2, 4}};
      const ChannelOffsets layout = layouts[in.pick(5)];
      const std::size_t pixel_bytes = static_cast<std::size_t>(layout.bytes_per_pixel) * count;
      std::vector<std::uint8_t> gathered_plain(3 * kMaxCount + 16, 0x33), gathered_fast = gathered_plain;
      GatherChannels(ShuffleWay::kPlain, bytes[0].data(), layout, count, gathered_plain.data());
      GatherChannels(ShuffleWay::kByteShuffle, bytes[0].data(), layout, count, gathered_fast.data());
      Require(gathered_plain == gathered_fast);
      std::vector<std::uint8_t> scattered_plain(pixel_bytes + 16);
      // The target can be 4 * 48 + 16 = 208 bytes long but a row has only 192, hence the wrap of
      // the index.
      for (std::size_t i = 0; i < scattered_plain.size(); ++i) scattered_plain[i] = bytes[1][i % bytes[1].size()];
      std::vector<std::uint8_t> scattered_fast = scattered_plain;
      ScatterChannels(ShuffleWay::kPlain, bytes[0].data(), layout, count, scattered_plain.data());
      ScatterChannels(ShuffleWay::kByteShuffle, bytes[0].data(), layout, count, scattered_fast.data());
      Require(scattered_plain == scattered_fast);
      break;
    }
    default: {
      std::vector<std::uint8_t> store(16 * 256);
      PexCurveTables curves{};
      for (int set = 0; set < 4; ++set)
        for (int t = 0; t < 4; ++t) {
          curves.tables[set][t] = store.data() + 256 * (4 * set + t);
          const int a = in.byte(), b = in.byte();
          // The cast keeps the low eight bits, so curves may jump: v = 255, a = 255, b = 10 gives
          // 508 + 10 = 518, stored as 6.
          for (int v = 0; v < 256; ++v) curves.tables[set][t][v] = static_cast<std::uint8_t>((v * a) / 128 + b);
        }
      curves.saturation_amount = in.pick(129);
      LuminanceTables luminance{};
      for (std::uint32_t v = 0; v < 256; ++v) {
        luminance.red[v] = 38 * v, luminance.green[v] = 76 * v, luminance.blue[v] = 14 * v;
      }
      ToneSettings settings{&curves, &luminance, in.pick(6) - 1, in.pick(9), in.pick(2) != 0};
      ToneKernel(settings, bytes[0].data(), count, plain.data(), plain_ints.data());
      const ShuffleWay way = in.pick(2) ? ShuffleWay::kByteShuffle : ShuffleWay::kPlain;
      ToneKernelFast(settings, bytes[0].data(), count, fast.data(), fast_ints.data(), way);
      Require(plain == fast && plain_ints == fast_ints);
      break;
    }
  }
  return 0;
}
