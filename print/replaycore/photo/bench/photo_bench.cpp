// Speed of the analysis, the curve builder and engine creation. The analysis
// runs beside a plain loop that builds only the luminance histogram of the
// same samples.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "curve_builder.h"
#include "group_context.h"
#include "pex_engine.h"
#include "platform/modules.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"

namespace replaycore::photo {
namespace {

struct BenchPhoto {
  std::int32_t width, height, bytes_per_line;
  std::vector<std::uint8_t> pixels;  // layout 2, top-down
};

std::uint8_t ClampByte(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// A light gradient with grain and a few coloured areas, like a photograph.
const BenchPhoto& Photo(std::int32_t width, std::int32_t height) {
  // Pictures are cached by size, so a second benchmark or a repeated run pays nothing for
  // painting.
  static std::map<std::pair<int, int>, std::unique_ptr<BenchPhoto>> photos;
  auto& slot = photos[{width, height}];
  if (slot) return *slot;
  slot = std::make_unique<BenchPhoto>();
  BenchPhoto& p = *slot;
  p.width = width;
  p.height = height;
  p.bytes_per_line = (3 * width + 3) / 4 * 4;
  p.pixels.resize(static_cast<std::size_t>(p.bytes_per_line) * height);
  std::uint32_t noise = 12345;
  for (std::int32_t y = 0; y < height; ++y) {
    std::uint8_t* row = p.pixels.data() + static_cast<std::size_t>(y) * p.bytes_per_line;
    for (std::int32_t x = 0; x < width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      // The 64-bit factor keeps the product from overflowing for large sizes. The result lies
      // between 22 and 226 before the areas shift it.
      int v = 30 + static_cast<int>(190LL * (x + y) / (width + height)) + static_cast<int>(noise >> 28) - 8;
      int r = v + 5, g = v, b = v - 5;
      if (y < height / 6) r -= 60, b += 50;
      else if (x > 2 * width / 3 && y > height / 3) r += 60, g += 15;
      row[3 * x] = ClampByte(b);
      row[3 * x + 1] = ClampByte(g);
      row[3 * x + 2] = ClampByte(r);
    }
  }
  return p;
}

// Scene 1 at effect level 5 with all colours; only the effect varies, and -1 selects none.
PexParams SceneParams(std::int32_t effect) {
  PexParams params{};
  params.size = 52;
  params.version = 1;
  params.scene_mode = 1;
  params.effect_selector = effect;
  params.effect_level = 5;
  params.colour_type = 7;
  return params;
}

PexImageInfo Describe(const BenchPhoto& p) {
  PexImageInfo info{};
  info.width = p.width;
  info.height = p.height;
  info.bits_per_pixel = 24;
  info.format = 2;
  info.bytes_per_line = p.bytes_per_line;
  return info;
}

// Set-up and analysis of one photograph, as the journal layer calls them.
int AnalysePhoto(PexEngine* engine, const BenchPhoto& p, PexGroupContext** kept = nullptr) {
  PexGroupContext* group = nullptr;
  PexCreateGroup(engine, nullptr, &group);
  PexImageInfo source = Describe(p);
  // Set-up gets the images without a stride. The tile below carries the real one, because
  // PexAnalyzeTile refuses a tile whose rows are too short for its pixels.
  source.bytes_per_line = 0;
  PexImageInfo destination = source;
  std::int32_t resolution = 300 << 16, l, t, r, b, s;
  PexSetupGroup(group, 1, &source, &destination, &resolution, 1, &l, &t, &r, &b, &s, 1, 0);
  PexImageInfo tile = Describe(p);
  int code = PexAnalyzeTile(group, 0, 0, &tile, p.pixels.data(), 1);
  if (kept) *kept = group;
  else PexDestroyGroup(group);
  return code;
}

void BM_AnalyzeTile(benchmark::State& state) {
  const BenchPhoto& p = Photo(static_cast<std::int32_t>(state.range(0)), static_cast<std::int32_t>(state.range(1)));
  PexParams params = SceneParams(-1);
  PexEngine* engine = nullptr;
  // The executable's own module is passed in place of the photo data library; effect -1 asks for
  // no grain patterns.
  if (PexCreate(1, 1, &params, &engine, GetModuleHandleA(nullptr)) != 0) {
    state.SkipWithError("engine creation failed");
    return;
  }
  // Each iteration covers group creation, set-up, sampling, evaluation, the pipeline build and
  // teardown, not just the sampling loop.
  for (auto _ : state) {
    if (AnalysePhoto(engine, p) != 0) state.SkipWithError("the analysis declined");
  }
  // The sample count is worked out here by the same formula as in the baseline, so both rates
  // compare. At 4000 x 3000 the step is 4, giving 1000 * 750 = 750000 samples; at 20000 x 1000 it
  // is 2, giving 10000 * 500 = 5000000.
  std::int32_t step = std::min(p.width, p.height) / 1000 + 1;
  double samples = static_cast<double>(p.width / step) * (p.height / step);
  state.counters["Msamples/s"] =
      benchmark::Counter(samples / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  PexDestroy(engine);
}
BENCHMARK(BM_AnalyzeTile)->Args({4000, 3000})->Args({20000, 1000})->Unit(benchmark::kMillisecond);

// The baseline: only the luminance histogram of the same samples.
void BM_LuminanceHistogramLoop(benchmark::State& state) {
  const BenchPhoto& p = Photo(static_cast<std::int32_t>(state.range(0)), static_cast<std::int32_t>(state.range(1)));
  std::int32_t step = std::min(p.width, p.height) / 1000 + 1;
  std::int32_t columns = p.width / step, rows = p.height / step;
  for (auto _ : state) {
    // Cleared in each iteration, so the small cost of zeroing is part of the baseline.
    std::array<std::uint32_t, 256> histogram{};
    for (std::int32_t r = 0; r < rows; ++r) {
      const std::uint8_t* pixel = p.pixels.data() + static_cast<std::size_t>(r) * step * p.bytes_per_line;
      for (std::int32_t i = 0; i < columns; ++i, pixel += 3 * step) {
        // The weights add up to 128, so the shift by 7 keeps the index within 0..255. Red 205,
        // green 200 and blue 195 give 25720 >> 7 = 200.
        ++histogram[(38 * pixel[2] + 76 * pixel[1] + 14 * pixel[0]) >> 7];
      }
    }
    benchmark::DoNotOptimize(histogram);
  }
  state.counters["Msamples/s"] = benchmark::Counter(static_cast<double>(columns) * rows / 1e6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LuminanceHistogramLoop)->Args({4000, 3000})->Args({20000, 1000})->Unit(benchmark::kMillisecond);

void BM_CurveBuilder(benchmark::State& state) {
  const BenchPhoto& p = Photo(4000, 3000);
  PexParams params = SceneParams(0);
  PexEngine* engine = nullptr;
  PexGroupContext* group = nullptr;
  // The analysis runs only if the engine was created, and its group is kept, because the results
  // and presets the builder needs live in it.
  if (PexCreate(1, 0, &params, &engine, GetModuleHandleA(nullptr)) != 0 || AnalysePhoto(engine, p, &group) != 0) {
    state.SkipWithError("no analysed photograph");
    return;
  }
  for (auto _ : state) {
    // Results and presets are copied afresh each time, so every build starts from the same values
    // whatever the builder does to them. The mode is passed straight from the group.
    std::int32_t results[kAnalysisCount];
    std::memcpy(results, group->analysis, sizeof results);
    PexPresets presets = group->presets;
    PexCurveTables curves{};
    if (BuildCurveTables(p.width, p.height, results, curves, group->mode, presets) != CurveBuildResult::kBuilt)
      state.SkipWithError("the builder failed");
    // Released within the loop, so the time covers building and freeing, and memory does not pile
    // up over the iterations.
    ReleaseCurveTables(curves);
  }
  PexDestroyGroup(group);
  PexDestroy(engine);
}
BENCHMARK(BM_CurveBuilder)->Unit(benchmark::kMicrosecond);

// Engine creation with the three grain patterns (effect 2) and, as the
// baseline, without patterns.
void BM_PexCreate(benchmark::State& state) {
  // Declared before the library is loaded and destroyed after FreeLibrary, so the installed files
  // outlast their use.
  platform::testing::ScopedMachineRoot root;
  platform::testing::InstallBuiltModules();
  HMODULE library = LoadLibraryExA("PEXDATA.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!library) {
    state.SkipWithError("the photo data library is not built");
    return;
  }
  PexParams params = SceneParams(static_cast<std::int32_t>(state.range(0)));
  for (auto _ : state) {
    PexEngine* engine = nullptr;
    if (PexCreate(1, 0, &params, &engine, library) != 0) state.SkipWithError("creation failed");
    // Destruction is timed along with creation; the difference between the runs for effects 2 and
    // -1 shows what the patterns cost.
    PexDestroy(engine);
  }
  FreeLibrary(library);
}
BENCHMARK(BM_PexCreate)->Arg(2)->Arg(-1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace replaycore::photo
