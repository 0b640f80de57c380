// Every dedicated blit routine beside the general truth-table routine computing
// the same raster operation, on the 24-bit and the 8-bit device, with each
// brush and source kind the routine reads. Pairs are named
//   BM_Blit/<operation>/<depth>/<brush>/<source>/{dedicated,general}
// and the general routine should stay within 3x of the dedicated one. The
// same-run baselines are BM_Memset and BM_Memcpy of bandrast_bench's other
// file. Compare pairs with, e.g.:
//   taskset -c 2 build/default/bin/bandrast_bench --benchmark_filter=BM_Blit/
//     --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
// (one command line); interleaving keeps a busy machine from favouring one
// side of a pair.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bandrast.h"
#include "blit/blit_op.h"
#include "device/gray_device.h"
#include "device/handle_table.h"
#include "device/rgb_device.h"

namespace bandrast {
namespace {

// A printing band: 8 inches at 720 dpi, 96 rows.
constexpr LONG kBandWidth = 5760;
constexpr LONG kBandHeight = 96;

LONG Stride(WORD depth) { return (kBandWidth * (depth == 24 ? 3 : 1) + 3) & ~3; }

struct Band {
  explicit Band(WORD depth) : bytes(static_cast<std::size_t>(Stride(depth)) * kBandHeight) {
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13);
    BrsSurfaceDesc desc{BRS_TYPE_DIRECT, depth, 360, kBandWidth, kBandHeight, 360};
    RECT band{0, 0, kBandWidth, kBandHeight};
    handle = BRSEnable(&desc, &band, bytes.data(), nullptr);
    BRSControl(handle, BRS_SETBANDRECT, &band, nullptr);
  }
  ~Band() { BRSDisable(handle); }
  Band(const Band&) = delete;
  Band& operator=(const Band&) = delete;
  BrsPhysBrush Brush(WORD style) {
    LOGBRUSH logical{style, 0x00336699, HS_DIAGCROSS, 0x00FFFFFF};
    BrsPhysBrush brush{};
    BRSRealizeObject(handle, OBJ_BRUSH, &logical, &brush, nullptr);
    return brush;
  }
  std::vector<std::uint8_t> bytes;
  BrsHandle* handle;
};

// A source the size of the band: 24-bit red, green, blue on the 24-bit
// device, 8-bit gray on the 8-bit device, or monochrome.
struct Source {
  Source(WORD depth, bool monochrome) {
    const int bits = monochrome ? 1 : depth == 24 ? 24 : 8;
    const LONG rowBytes = ((kBandWidth * bits + 15) / 16) * 2;
    pixels.resize(static_cast<std::size_t>(rowBytes) * kBandHeight);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
    bitmap = {0, static_cast<SHORT>(kBandWidth), static_cast<SHORT>(kBandHeight), static_cast<WORD>(rowBytes), 1,
              static_cast<BYTE>(bits), pixels.data()};
  }
  std::vector<std::uint8_t> pixels;
  BITMAP bitmap;
};

struct Pair {
  WORD depth;
  DWORD rop;
  WORD brushStyle;
  bool monochrome;
};

// One blit of the whole band per iteration: through BitBlt's dedicated routine
// or, after a destination-only BitBlt that prepares the same brush and clip,
// through the general routine directly.
void Blit(benchmark::State& state, Pair pair, bool general) {
  Band band(pair.depth);
  Source source(pair.depth, pair.monochrome);
  BrsPhysBrush brush = band.Brush(pair.brushStyle);
  DRAWMODE mode{};
  mode.Rop2 = R2_COPYPEN;
  mode.bkMode = OPAQUE;
  mode.bkColor = 0x00FFFFFF;
  mode.TextColor = 0x00203040;
  RECT clip{0, 0, 0, 0};
  BrsDevice* device = FindDevice(band.handle);
  const BrsBlitCall call{0, 0, &source.bitmap, 0, 0, kBandWidth, kBandHeight, pair.rop, &brush, &mode};
  for (auto _ : state) {
    if (!general) {
      BRSDevBitBlt(band.handle, 0, 0, &source.bitmap, 0, 0, kBandWidth, kBandHeight, pair.rop, &brush, &mode, &clip);
    } else {
      BRSDevBitBlt(band.handle, 0, 0, &source.bitmap, 0, 0, kBandWidth, kBandHeight, 0x00AA0029, &brush, &mode, &clip);
      if (auto* rgb = dynamic_cast<BrsRgbDevice*>(device))
        rgb->BltRop3(call, {0, 0}, {0, 0, kBandWidth, kBandHeight});
      else
        static_cast<BrsGrayDevice*>(device)->BltRop3(call, {0, 0}, {0, 0, kBandWidth, kBandHeight});
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * band.bytes.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBandWidth * kBandHeight);
}

struct Operation {
  const char* name;
  DWORD rop;
};

constexpr Operation kDedicated[] = {
    {"BLACKNESS", 0x00000042},  {"NOTSRCERASE", 0x001100A6}, {"NOTSRCCOPY", 0x00330008},
    {"SRCERASE", 0x00440328},   {"DSTINVERT", 0x00550009},   {"PATINVERT", 0x005A0049},
    {"SRCINVERT", 0x00660046},  {"SRCAND", 0x008800C6},      {"MERGEPAINT", 0x00BB0226},
    {"MERGECOPY", 0x00C000CA},  {"SRCCOPY", 0x00CC0020},     {"DSPDxax", 0x00E20746},
    {"SRCPAINT", 0x00EE0086},   {"PATCOPY", 0x00F00021},     {"PATPAINT", 0x00FB0A09},
    {"WHITENESS", 0x00FF0062},
};

void RegisterPair(const Operation& op, Pair pair, const char* brush, const char* source) {
  for (bool general : {false, true}) {
    const std::string name = std::string("BM_Blit/") + op.name + "/" + std::to_string(pair.depth) + "/" + brush +
                             "/" + source + (general ? "/general" : "/dedicated");
    benchmark::RegisterBenchmark(name.c_str(), [pair, general](benchmark::State& state) { Blit(state, pair, general); });
  }
}

int RegisterBlitPairs() {
  for (const Operation& op : kDedicated) {
    const unsigned index = RopIndex(op.rop);
    for (WORD depth : {WORD{24}, WORD{8}}) {
      // Each kind of brush and source the operation reads; one of each it does not.
      std::vector<std::pair<WORD, const char*>> brushes{{BS_SOLID, "solid"}};
      if (RopUsesPattern(index)) brushes.push_back({BS_HATCHED, "hatched"});
      std::vector<std::pair<bool, const char*>> sources{{false, RopUsesSource(index) ? "colour" : "none"}};
      if (RopUsesSource(index)) sources.push_back({true, "mono"});
      for (auto [style, brush] : brushes)
        for (auto [monochrome, source] : sources) RegisterPair(op, {depth, op.rop, style, monochrome}, brush, source);
    }
  }
  // An operation without a dedicated routine, for scale.
  benchmark::RegisterBenchmark("BM_BlitRop3General/B8/24/hatched/colour", [](benchmark::State& state) {
    Blit(state, {24, 0x00B80000, BS_HATCHED, false}, false);
  });
  return 0;
}

[[maybe_unused]] const int kRegistered = RegisterBlitPairs();

}  // namespace
}  // namespace bandrast
