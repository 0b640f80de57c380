// The watermark tint over a 3000 × 3000 24-bit picture, beside a memcpy of
// the same bytes. Each tint case runs the path the drawing takes: Tint on a
// loaded picture, source the loaded picture, destination the working copy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/byte_order.h"
#include "watermark/watermark_bitmap.h"

namespace {

constexpr int kSide = 3000;
constexpr std::size_t kStride = (3 * kSide + 3) / 4 * 4;

std::vector<std::uint8_t> LargeTrueColourBmp() {
  platform::ByteWriter out;
  out.bytes("BM", 2);
  out.u32(static_cast<std::uint32_t>(54 + kStride * kSide));
  out.u32(0);
  out.u32(54);
  out.u32(40);
  out.u32(kSide);
  out.u32(kSide);
  out.u16(1);
  out.u16(24);
  for (int i = 0; i < 6; ++i) out.u32(0);
  std::vector<std::uint8_t> file = out.data();
  file.resize(54 + kStride * kSide);
  for (std::size_t i = 54; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  return file;
}

peekview::CWatermarkBitmap& Picture() {
  static peekview::CWatermarkBitmap picture;
  if (!picture.Loaded()) picture.CreateFromBytes(LargeTrueColourBmp());
  return picture;
}

void WatermarkTint(benchmark::State& state) {
  auto& picture = Picture();
  const BOOL apply_colour = state.range(0) == 1, grey = state.range(0) == 2;
  for (auto _ : state) {
    picture.Tint(50, 0x00336699, apply_colour, grey);
    benchmark::DoNotOptimize(picture.Bits());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kStride * kSide));
}

void MemcpyOfThePicture(benchmark::State& state) {
  std::vector<std::uint8_t> from(kStride * kSide, 7), to(kStride * kSide);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), to.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * to.size()));
}

}  // namespace

BENCHMARK(WatermarkTint)->ArgName("plain0_colour1_grey2")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(MemcpyOfThePicture)->Unit(benchmark::kMillisecond);
