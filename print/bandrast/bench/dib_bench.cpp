// Row decoding of bitmaps into a 24-bit band: 24-bit, 8-bit palette and RLE8
// sources at 1:1, 1:2 and 3:2, in destination pixels per second, and the 24-bit
// one-to-one copy against memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "dib/dib_transfer.h"
#include "bench/bench_bitmaps.h"

namespace {

using namespace bandrast;

constexpr int kWidth = bench::kBenchWidth;
constexpr int kHeight = bench::kBenchHeight;

struct Source {
  std::vector<std::uint8_t> info;
  std::vector<std::uint8_t> bits;
  BrsDibReader reader;
};

Source& Make(int kind) {  // 0: 24-bit, 1: 8-bit palette, 2: RLE8
  static Source sources[3];
  Source& s = sources[kind];
  if (s.reader.is_open()) return s;
  const bench::BenchBitmap& bitmap = bench::BenchSource(kind);
  s.info = bitmap.info;
  s.bits = bitmap.bits;
  s.reader.Open(s.info, s.bits);
  return s;
}

// Args: source kind, destination numerator, denominator (destination = source * num / den).
void BM_DecodeRows(benchmark::State& state) {
  Source& source = Make(static_cast<int>(state.range(0)));
  const int dst_width = static_cast<int>(kWidth * state.range(1) / state.range(2));
  const int dst_height = static_cast<int>(kHeight * state.range(1) / state.range(2));
  const std::size_t stride = (static_cast<std::size_t>(dst_width) * 3 + 3) & ~std::size_t{3};
  std::vector<std::uint8_t> band(stride * static_cast<std::size_t>(dst_height));
  DibStretchRequest r;
  r.dstW = dst_width;
  r.dstH = dst_height;
  r.srcW = kWidth;
  r.srcH = kHeight;
  r.clip = r.band = RECT{0, 0, dst_width, dst_height};
  r.sourceWidth = kWidth;
  r.sourceHeight = kHeight;
  DibStretchPlan plan;
  MapDibRects(r, plan);
  for (auto _ : state) {
    BrsDibTransfer transfer;
    transfer.Begin(source.reader, plan, DibPixelForm::kBandOrder);
    std::uint8_t* row = band.data();
    for (int i = 0; i < transfer.source_rows(); ++i) {
      const int n = transfer.NextDibRow(row);
      for (int k = 1; k < n; ++k) std::memcpy(row + k * stride, row, transfer.span_bytes());
      row += static_cast<std::size_t>(n) * stride;
    }
    benchmark::DoNotOptimize(band.data());
  }
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(dst_width) * dst_height * 1e-6,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DecodeRows)
    ->ArgNames({"src", "num", "den"})
    ->Args({0, 1, 1})->Args({0, 2, 1})->Args({0, 2, 3})
    ->Args({1, 1, 1})->Args({1, 2, 1})->Args({1, 2, 3})
    ->Args({2, 1, 1})->Args({2, 2, 1})->Args({2, 2, 3});

// The floor for a 24-bit one-to-one copy: the same bytes by memcpy, row by row.
void BM_MemcpyRows(benchmark::State& state) {
  Source& source = Make(0);
  const std::size_t row_bytes = static_cast<std::size_t>(kWidth) * 3;
  const std::size_t stride = (row_bytes + 3) & ~std::size_t{3};
  std::vector<std::uint8_t> band(stride * kHeight);
  for (auto _ : state) {
    for (int i = 0; i < kHeight; ++i) {
      std::memcpy(band.data() + i * stride, source.reader.stored_row(kHeight - 1 - i), row_bytes);
    }
    benchmark::DoNotOptimize(band.data());
  }
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(kWidth) * kHeight * 1e-6,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MemcpyRows);

}  // namespace

// main() comes from bandrast_bench.cpp: both files build one benchmark program.
