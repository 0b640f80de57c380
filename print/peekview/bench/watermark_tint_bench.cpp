// The watermark tint over a 3000 × 3000 24-bit picture, beside a memcpy of
// the same bytes. Each tint case runs the path the drawing takes: Tint on a
// loaded picture, source the loaded picture, destination the working copy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_preview.h"
#include "watermark/watermark_bitmap.h"

namespace {

constexpr int kSide = 3000;
constexpr std::size_t kStride = (3 * kSide + 3) / 4 * 4;

peekview::CWatermarkBitmap& Picture() {
  static peekview::CWatermarkBitmap picture;
  if (!picture.Loaded()) picture.CreateFromBytes(peekview::bench::LargeTrueColourBmp(kSide));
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
