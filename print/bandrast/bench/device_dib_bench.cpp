// Bitmaps through the device exports: StretchDIBits SRCCOPY of 24-bit, 8-bit
// palette and RLE8 sources at 1:1, 1:2 and 3:2 into a 24-bit band (destination
// Mpixel/s), beside memcpy of the same bytes; and a band of the tagged device
// without images (clear plus graphics) against the plain device.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "bandrast.h"
#include "bench/bench_bitmaps.h"

namespace {

using namespace bandrast;

constexpr int kWidth = bench::kBenchWidth;
constexpr int kHeight = bench::kBenchHeight;
using Dib = bench::BenchBitmap;
const Dib& Source(int kind) { return bench::BenchSource(kind); }

struct Band {
  Band(LONG width, LONG height, bool tagged = false)
      : width(width), height(height), bytes(Stride() * static_cast<std::size_t>(height), 0xFF),
        tags(tagged ? ((static_cast<std::size_t>(width) + 3) & ~std::size_t{3}) * height : 0, 1) {
    BrsSurfaceDesc desc{BRS_TYPE_DIRECT, 24, 360, width, height, 360};
    const RECT band{0, 0, width, height};
    handle = BRSEnable(&desc, &band, bytes.data(), tagged ? tags.data() : nullptr);
    BRSControl(handle, BRS_SETBANDRECT, &band, nullptr);
  }
  ~Band() { BRSDisable(handle); }
  std::size_t Stride() const { return (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3}; }
  LONG width, height;
  std::vector<std::uint8_t> bytes, tags;
  BrsHandle* handle = nullptr;
};

// Args: source kind, destination numerator, denominator (destination = source * num / den).
void BM_StretchDIBitsCopy(benchmark::State& state) {
  const Dib& source = Source(static_cast<int>(state.range(0)));
  const LONG dstWidth = static_cast<LONG>(kWidth * state.range(1) / state.range(2));
  const LONG dstHeight = static_cast<LONG>(kHeight * state.range(1) / state.range(2));
  Band band(dstWidth, dstHeight);
  DRAWMODE mode{};
  mode.Rop2 = R2_COPYPEN;
  const RECT clip{0, 0, dstWidth, dstHeight};
  for (auto _ : state) {
    BRSStretchDIBits(band.handle, 0, 0, 0, dstWidth, dstHeight, 0, 0, kWidth, kHeight, source.bits.data(),
                     reinterpret_cast<const BITMAPINFO*>(source.info.data()), nullptr, SRCCOPY, nullptr, &mode,
                     &clip, source.info.size(), source.bits.size());
    benchmark::DoNotOptimize(band.bytes.data());
  }
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(dstWidth) * dstHeight * 1e-6,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_StretchDIBitsCopy)
    ->ArgNames({"src", "num", "den"})
    ->Args({0, 1, 1})->Args({0, 2, 1})->Args({0, 2, 3})
    ->Args({1, 1, 1})->Args({1, 2, 1})->Args({1, 2, 3})
    ->Args({2, 1, 1})->Args({2, 2, 1})->Args({2, 2, 3});

// The floor for the 24-bit one-to-one copy: the same rows by memcpy.
void BM_StretchDIBitsMemcpyFloor(benchmark::State& state) {
  const Dib& source = Source(0);
  Band band(kWidth, kHeight);
  const std::size_t rowBytes = static_cast<std::size_t>(kWidth) * 3;
  for (auto _ : state) {
    for (int i = 0; i < kHeight; ++i)
      std::memcpy(band.bytes.data() + i * band.Stride(), source.bits.data() + (kHeight - 1 - i) * rowBytes, rowBytes);
    benchmark::DoNotOptimize(band.bytes.data());
  }
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(kWidth) * kHeight * 1e-6,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_StretchDIBitsMemcpyFloor);

// One printing band of text-like graphics: clear, then (draw 1) 200 small
// PATCOPY blits, on the plain 24-bit device (tagged 0) or the tagged device
// (tagged 1, no image, so no marking). The tagged band should cost the plain
// band plus the clear of its tag plane.
void BM_TaggedBandWithoutImages(benchmark::State& state) {
  constexpr LONG kBandWidth = 5760, kBandHeight = 96;
  Band band(kBandWidth, kBandHeight, state.range(0) != 0);
  LOGBRUSH logical{BS_SOLID, 0x00336699, 0, 0};
  BrsPhysBrush brush{};
  BRSRealizeObject(band.handle, OBJ_BRUSH, &logical, &brush, nullptr);
  DRAWMODE mode{};
  mode.Rop2 = R2_COPYPEN;
  const RECT clip{0, 0, kBandWidth, kBandHeight};
  for (auto _ : state) {
    BRSControl(band.handle, BRS_CLEARBAND, nullptr, nullptr);
    if (state.range(1) != 0)
      for (int i = 0; i < 200; ++i)
        BRSDevBitBlt(band.handle, (i * 97) % (kBandWidth - 40), (i * 13) % (kBandHeight - 10), nullptr, 0, 0, 40, 10,
                     PATCOPY, &brush, &mode, &clip);
    benchmark::DoNotOptimize(band.bytes.data());
  }
}
BENCHMARK(BM_TaggedBandWithoutImages)->ArgNames({"tagged", "draw"})->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1});

}  // namespace

// main() comes from bandrast_bench.cpp: all files build one benchmark program.
