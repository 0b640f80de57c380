// Hot paths of the band rasteriser, each measured beside memset or memcpy over
// the same bytes in the same run. Run by hand:
//   build/default/bin/bandrast_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bandrast.h"
#include "platform/bench/support/benchmark_run.h"

namespace bandrast {
namespace {

// A printing band: 8 inches at 720 dpi, 96 rows.
constexpr LONG kWidth = 5760;
constexpr LONG kHeight = 96;

// Bytes per row, rounded up to a multiple of 4. At this width nothing is added: 17280 for depth 24
// and 5760 for depth 8, so the band holds no padding that would distort the byte rates.
LONG Stride(WORD depth) { return (kWidth * (depth == 24 ? 3 : 1) + 3) & ~3; }

// A device together with the buffer it draws into. The device keeps using bytes.data(), so bytes
// must not be resized while the handle lives, and a Band must not be copied, as both copies would
// disable the same handle.
struct Band {
  explicit Band(WORD depth) : bytes(static_cast<std::size_t>(Stride(depth)) * kHeight, 0xFF) {
    BrsSurfaceDesc desc{BRS_TYPE_DIRECT, depth, 360, kWidth, kHeight, 360};
    RECT band{0, 0, kWidth, kHeight};
    handle = BRSEnable(&desc, &band, bytes.data(), nullptr);
    BRSControl(handle, BRS_SETBANDRECT, &band, nullptr);
  }
  // The destructor body runs before the members are destroyed, so the device is gone before its
  // buffer is freed.
  ~Band() { BRSDisable(handle); }
  BrsPhysBrush Brush(WORD style, DWORD colour, SHORT hatch = 0) {
    LOGBRUSH logical{style, colour, hatch, 0x00FFFFFF};
    BrsPhysBrush brush{};
    BRSRealizeObject(handle, OBJ_BRUSH, &logical, &brush, nullptr);
    return brush;
  }
  std::vector<std::uint8_t> bytes;
  BrsHandle* handle;
};

void Rate(benchmark::State& state, std::size_t bytes, std::size_t pixels) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pixels));
  // The rate flag scales the pixel count by the iterations and divides by time; kInvert turns that
  // into seconds per pixel. One pass of 552960 pixels in 1 ms shows about 1.8 ns.
  state.counters["s/pixel"] = benchmark::Counter(
      static_cast<double>(pixels), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// ---- References ----

void BM_Memset(benchmark::State& state) {
  std::vector<std::uint8_t> band(static_cast<std::size_t>(Stride(static_cast<WORD>(state.range(0)))) * kHeight);
  for (auto _ : state) {
    std::memset(band.data(), static_cast<int>(state.iterations() & 0xFF), band.size());
    // A compiler barrier, so that repeated fills are not treated as dead writes.
    benchmark::ClobberMemory();
  }
  Rate(state, band.size(), static_cast<std::size_t>(kWidth) * kHeight);
}
// The arguments are depths, which gives the reference the same byte count as the span runs:
// 1658880 for 24 and 552960 for 8.
BENCHMARK(BM_Memset)->Arg(24)->Arg(8);

void BM_Memcpy(benchmark::State& state) {
  std::vector<std::uint8_t> band(static_cast<std::size_t>(Stride(24)) * kHeight);
  std::vector<std::uint8_t> source(band.size(), 0x5A);
  for (auto _ : state) {
    std::memcpy(band.data(), source.data(), band.size());
    benchmark::ClobberMemory();
  }
  Rate(state, band.size(), static_cast<std::size_t>(kWidth) * kHeight);
}
BENCHMARK(BM_Memcpy);

// ---- Spans ----

std::vector<std::uint8_t> FullRows() {
  std::vector<std::uint8_t> rows;
  // Appends a 16-bit value low byte first; 5760 (0x1680) becomes 80 16.
  auto put = [&](int v) {
    rows.push_back(static_cast<std::uint8_t>(v));
    rows.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  put(0);
  // The comma keeps both calls in the loop body. With the leading word the data comes to 2 + 96 *
  // 4 = 386 bytes, the size later passed as pointsSize.
  for (int y = 0; y < kHeight; ++y) put(0), put(kWidth);
  return rows;
}

void Spans(benchmark::State& state, WORD depth, SHORT rop2, WORD style) {
  Band band(depth);
  // The hatch is passed for solid brushes too, where the style does not call for one. Brush, mode
  // and rows are made before the loop, so only BRSOutput is timed.
  BrsPhysBrush brush = band.Brush(style, 0x00336699, HS_DIAGCROSS);
  DRAWMODE mode{};
  mode.Rop2 = rop2;
  mode.bkMode = TRANSPARENT;
  RECT clip{0, 0, kWidth, kHeight};
  auto rows = FullRows();
  for (auto _ : state) {
    BRSOutput(band.handle, OS_BRSROWSPANS, kHeight, rows.data(), nullptr, &brush, &mode, &clip, rows.size());
    benchmark::ClobberMemory();
  }
  Rate(state, band.bytes.size(), static_cast<std::size_t>(kWidth) * kHeight);
}
void BM_SpanSolidCopyPen(benchmark::State& state) {
  Spans(state, static_cast<WORD>(state.range(0)), R2_COPYPEN, BS_SOLID);
}
// Unlike copy pen, XOR depends on what the band already holds, so each pass has to read the
// destination; a second pass undoes the first.
void BM_SpanSolidXorPen(benchmark::State& state) { Spans(state, static_cast<WORD>(state.range(0)), R2_XORPEN, BS_SOLID); }
void BM_SpanHatchedCopyPen(benchmark::State& state) {
  Spans(state, static_cast<WORD>(state.range(0)), R2_COPYPEN, BS_HATCHED);
}
BENCHMARK(BM_SpanSolidCopyPen)->Arg(24)->Arg(8);
BENCHMARK(BM_SpanSolidXorPen)->Arg(24)->Arg(8);
BENCHMARK(BM_SpanHatchedCopyPen)->Arg(24);

}  // namespace
}  // namespace bandrast

int main(int argc, char** argv) { return benchsupport::RunBenchmarks(argc, argv); }
