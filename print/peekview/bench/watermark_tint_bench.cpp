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

// Every iteration asks for another density (50, then 51, ...), so every call
// tints the whole picture; the counter shows tints per call (must be 1).
void WatermarkTint(benchmark::State& state) {
  auto& picture = Picture();
  const BOOL apply_colour = state.range(0) == 1, grey = state.range(0) == 2;
  picture.Tint(49, 0x00336699, apply_colour, grey);  // neither 50 nor 51
  const int tints_before = picture.TintCount();
  WORD density = 50;
  for (auto _ : state) {
    picture.Tint(density, 0x00336699, apply_colour, grey);
    density = density == 50 ? 51 : 50;
    benchmark::DoNotOptimize(picture.Bits());
    benchmark::ClobberMemory();
  }
  state.counters["tints_per_call"] =
      static_cast<double>(picture.TintCount() - tints_before) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kStride * kSide));
}

// A repaint asks for the tint the working copy already holds: the call is
// skipped (the counter shows tints per call, must be 0).
void WatermarkTintUnchanged(benchmark::State& state) {
  auto& picture = Picture();
  picture.Tint(40, 0x00336699, TRUE, FALSE);
  const int tints_before = picture.TintCount();
  for (auto _ : state) {
    picture.Tint(40, 0x00336699, TRUE, FALSE);
    benchmark::DoNotOptimize(picture.Bits());
    benchmark::ClobberMemory();
  }
  state.counters["tints_per_call"] =
      static_cast<double>(picture.TintCount() - tints_before) / static_cast<double>(state.iterations());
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
BENCHMARK(WatermarkTintUnchanged)->Unit(benchmark::kNanosecond);
BENCHMARK(MemcpyOfThePicture)->Unit(benchmark::kMillisecond);
