// Hot paths of the band rasteriser, each measured beside memset or memcpy over
// the same bytes in the same run. Run by hand:
//   build/default/bin/bandrast_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bandrast.h"
#include "device/gray_device.h"
#include "device/handle_table.h"
#include "device/rgb_device.h"

namespace bandrast {
namespace {

// A printing band: 8 inches at 720 dpi, 96 rows.
constexpr LONG kWidth = 5760;
constexpr LONG kHeight = 96;

LONG Stride(WORD depth) { return (kWidth * (depth == 24 ? 3 : 1) + 3) & ~3; }

struct Band {
  explicit Band(WORD depth) : bytes(static_cast<std::size_t>(Stride(depth)) * kHeight, 0xFF) {
    BrsSurfaceDesc desc{BRS_TYPE_DIRECT, depth, 360, kWidth, kHeight, 360};
    RECT band{0, 0, kWidth, kHeight};
    handle = BRSEnable(&desc, &band, bytes.data(), nullptr);
    BRSControl(handle, BRS_SETBANDRECT, &band, nullptr);
  }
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
  state.counters["s/pixel"] = benchmark::Counter(
      static_cast<double>(pixels), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// ---- References ----

void BM_Memset(benchmark::State& state) {
  std::vector<std::uint8_t> band(static_cast<std::size_t>(Stride(static_cast<WORD>(state.range(0)))) * kHeight);
  for (auto _ : state) {
    std::memset(band.data(), static_cast<int>(state.iterations() & 0xFF), band.size());
    benchmark::ClobberMemory();
  }
  Rate(state, band.size(), static_cast<std::size_t>(kWidth) * kHeight);
}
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
  auto put = [&](int v) {
    rows.push_back(static_cast<std::uint8_t>(v));
    rows.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  put(0);
  for (int y = 0; y < kHeight; ++y) put(0), put(kWidth);
  return rows;
}

void Spans(benchmark::State& state, WORD depth, SHORT rop2, WORD style) {
  Band band(depth);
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
void BM_SpanSolidXorPen(benchmark::State& state) { Spans(state, static_cast<WORD>(state.range(0)), R2_XORPEN, BS_SOLID); }
void BM_SpanHatchedCopyPen(benchmark::State& state) {
  Spans(state, static_cast<WORD>(state.range(0)), R2_COPYPEN, BS_HATCHED);
}
BENCHMARK(BM_SpanSolidCopyPen)->Arg(24)->Arg(8);
BENCHMARK(BM_SpanSolidXorPen)->Arg(24)->Arg(8);
BENCHMARK(BM_SpanHatchedCopyPen)->Arg(24);

// ---- Blits ----

struct Source {
  explicit Source(WORD depth)
      : rowBytes(depth == 24 ? kWidth * 3 : kWidth), bits(static_cast<std::size_t>(rowBytes) * kHeight) {
    for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<std::uint8_t>(i * 7);
    bitmap = {0, static_cast<SHORT>(kWidth), static_cast<SHORT>(kHeight), static_cast<WORD>(rowBytes), 1,
              static_cast<BYTE>(depth), bits.data()};
  }
  LONG rowBytes;
  std::vector<std::uint8_t> bits;
  BITMAP bitmap;
};

// Runs one blit per iteration, through the dedicated routine or, for the
// comparison, through the general truth-table routine.
void Blit(benchmark::State& state, WORD depth, DWORD rop, WORD brushStyle, bool general) {
  Band band(depth);
  Source source(depth);
  BrsPhysBrush brush = band.Brush(brushStyle, 0x00336699, HS_DIAGCROSS);
  DRAWMODE mode{};
  mode.Rop2 = R2_COPYPEN;
  mode.bkMode = OPAQUE;
  mode.bkColor = 0xFFFFFF;
  RECT clip{0, 0, 0, 0};
  BrsDevice* device = FindDevice(band.handle);
  const BrsBlitCall call{0, 0, &source.bitmap, 0, 0, kWidth, kHeight, rop, &brush, &mode};
  for (auto _ : state) {
    if (!general) {
      BRSDevBitBlt(band.handle, 0, 0, &source.bitmap, 0, 0, kWidth, kHeight, rop, &brush, &mode, &clip);
    } else {
      BRSDevBitBlt(band.handle, 0, 0, &source.bitmap, 0, 0, kWidth, kHeight, 0x00AA0029, &brush, &mode, &clip);
      if (auto* rgb = dynamic_cast<BrsRgbDevice*>(device))
        rgb->BltRop3(call, {0, 0}, {0, 0, kWidth, kHeight});
      else
        static_cast<BrsGrayDevice*>(device)->BltRop3(call, {0, 0}, {0, 0, kWidth, kHeight});
    }
    benchmark::ClobberMemory();
  }
  Rate(state, band.bytes.size(), static_cast<std::size_t>(kWidth) * kHeight);
}

void BM_BlitSrcCopy24(benchmark::State& state) { Blit(state, 24, SRCCOPY, BS_SOLID, state.range(0)); }
void BM_BlitPatCopySolid(benchmark::State& state) {
  Blit(state, static_cast<WORD>(state.range(0)), PATCOPY, BS_SOLID, false);
}
void BM_BlitPatCopyHatched(benchmark::State& state) {
  Blit(state, static_cast<WORD>(state.range(0)), PATCOPY, BS_HATCHED, false);
}
// Dedicated (0) against general (1) for the same operation.
void BM_BlitSrcInvert24(benchmark::State& state) { Blit(state, 24, SRCINVERT, BS_SOLID, state.range(0)); }
void BM_BlitDspdxax24(benchmark::State& state) { Blit(state, 24, DSPDXAX, BS_HATCHED, state.range(0)); }
void BM_BlitPatInvert8(benchmark::State& state) { Blit(state, 8, PATINVERT, BS_SOLID, state.range(0)); }
void BM_BlitRop3General24(benchmark::State& state) { Blit(state, 24, 0x00B80000, BS_HATCHED, false); }

BENCHMARK(BM_BlitSrcCopy24)->Arg(0)->Arg(1);
BENCHMARK(BM_BlitPatCopySolid)->Arg(24)->Arg(8);
BENCHMARK(BM_BlitPatCopyHatched)->Arg(24)->Arg(8);
BENCHMARK(BM_BlitSrcInvert24)->Arg(0)->Arg(1);
BENCHMARK(BM_BlitDspdxax24)->Arg(0)->Arg(1);
BENCHMARK(BM_BlitPatInvert8)->Arg(0)->Arg(1);
BENCHMARK(BM_BlitRop3General24);

}  // namespace
}  // namespace bandrast

BENCHMARK_MAIN();
