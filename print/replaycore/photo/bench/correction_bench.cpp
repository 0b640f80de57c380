// Speed of correction: each chain over a 4000 x 3000 photograph, whole and
// in 512-row bands, beside two baselines over the same bytes (memcpy, and a
// pass through a 256-entry table, P); enlargement counted in output pixels;
// analysis and correction of an A4 photograph at 300 dpi end to end.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "group_context.h"
#include "pex_engine.h"
#include "platform/modules.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"

namespace replaycore::photo {
namespace {

struct Image {
  std::int32_t width, height, bytes_per_line;
  std::vector<std::uint8_t> pixels;  // layout 2, top-down
  PexImageInfo Info() const {
    PexImageInfo info{};
    info.width = width;
    info.height = height;
    info.bits_per_pixel = 24;
    info.format = 2;
    info.bytes_per_line = bytes_per_line;
    return info;
  }
};

std::uint8_t Clamp(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// A photograph-like picture: a light gradient with grain, a sky band, a
// warm and a green area.
const Image& PhotoOf(std::int32_t width, std::int32_t height) {
  // Each size is painted once and kept until exit, so repeated runs of a benchmark share one
  // picture and the painting stays out of their timed loops.
  static std::map<std::pair<int, int>, std::unique_ptr<Image>> photos;
  auto& slot = photos[{width, height}];
  if (slot) return *slot;
  slot = std::make_unique<Image>();
  Image& p = *slot;
  p.width = width;
  p.height = height;
  // Rows are padded to a multiple of 4 bytes: width 499 needs 1497 and gets 1500.
  p.bytes_per_line = (3 * width + 3) / 4 * 4;
  p.pixels.resize(static_cast<std::size_t>(p.bytes_per_line) * height);
  // The fixed seed gives the same grain on each run, which keeps timings comparable.
  std::uint32_t noise = 12345;
  for (std::int32_t y = 0; y < height; ++y) {
    std::uint8_t* row = p.pixels.data() + static_cast<std::size_t>(y) * p.bytes_per_line;
    for (std::int32_t x = 0; x < width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      // The gradient adds 0 to 189 and the top four noise bits add -8 to 7, so v runs from 22 to
      // 226. The area shifts below can leave the byte range (226 + 5 + 60 = 291), hence the
      // clamping.
      int v = 30 + static_cast<int>(190LL * (x + y) / (width + height)) + static_cast<int>(noise >> 28) - 8;
      int r = v + 5, g = v, b = v - 5;
      // The first matching area wins. At 4000 x 3000 the sky is rows 0 to 499, the warm area lies
      // right of column 2666 below row 1000, and the green one left of column 1333 below row 1500.
      if (y < height / 6) r -= 60, b += 50;
      else if (x > 2 * width / 3 && y > height / 3) r += 60, g += 15;
      else if (x < width / 3 && y > height / 2) r -= 30, g += 40, b -= 20;
      row[3 * x] = Clamp(b);
      row[3 * x + 1] = Clamp(g);
      row[3 * x + 2] = Clamp(r);
    }
  }
  return p;
}

// A scene or effect of -1 leaves that stage out, as the chain table below uses it.
PexParams ParamsOf(std::int32_t scene, std::int32_t effect, std::int32_t level, std::int32_t noise,
                   std::int32_t colours) {
  PexParams params{};
  params.size = 52;
  params.version = 1;
  params.scene_mode = scene;
  params.effect_selector = effect;
  params.effect_level = level;
  params.noise_flag = noise;
  params.colour_type = colours;
  return params;
}

// The photo data library, loaded once from a machine root of its own.
HMODULE DataLibrary() {
  // The root is static because the library is loaded from it and stays in use until the process
  // ends. A failed load is not tried again, since only the root is tested.
  static std::unique_ptr<platform::testing::ScopedMachineRoot> root;
  static HMODULE library = nullptr;
  if (!root) {
    root = std::make_unique<platform::testing::ScopedMachineRoot>();
    platform::testing::InstallBuiltModules();
    library = LoadLibraryExA("PEXDATA.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  }
  return library;
}

// An engine and a group set up, analysed and given the photograph, as the
// journal layer drives them.
class Corrector {
 public:
  Corrector(const PexParams& params, int correction, int enlargement, const Image& photo,
            std::int32_t destination_height = 0, bool saturation = true) {
    // PexCreate takes a pointer to non-const parameters, so it gets a copy and the caller's set
    // stays untouched.
    PexParams copy = params;
    if (PexCreate(correction, enlargement, &copy, &engine_, DataLibrary()) != 0) return;
    saturation_ = saturation;
    Analyse(photo, destination_height);
  }
  // The group was made from the engine, so it goes first.
  ~Corrector() {
    if (group_) PexDestroyGroup(group_);
    if (engine_) PexDestroy(engine_);
  }
  // Set-up, analysis and the source tile: 0 when the group is ready.
  int Analyse(const Image& photo, std::int32_t destination_height) {
    // A group from an earlier call is dropped, since an analysed group refuses further tiles. The
    // code stays -1 on every early return, which callers read as not ready.
    if (group_) PexDestroyGroup(group_);
    group_ = nullptr;
    code_ = -1;
    if (PexCreateGroup(engine_, nullptr, &group_) != 0) return code_;
    // The flag is cleared before set-up and analysis, so the whole run sees the group without
    // saturation.
    if (!saturation_) group_->mode.flags &= ~kFlagSaturation;
    PexImageInfo source = photo.Info();
    // Only the height differs from the source when a destination height is given; 0 keeps both
    // images the same size.
    PexImageInfo destination = source;
    if (destination_height) destination.height = destination_height;
    std::int32_t resolution = 300 << 16, l, t, r, b;
    if (PexSetupGroup(group_, destination_height ? 1 : 0, &source, &destination, &resolution, 1, &l, &t, &r, &b,
                      &scale_, 1, 0) != 0)
      return code_;
    output_ = group_->output.info;
    // With last set to 1 this single call samples the photograph, evaluates it and builds the
    // pipeline. The source can only follow then, because the tile source is made together with the
    // pipeline; a declined analysis ends here with its nonzero code.
    code_ = PexAnalyzeTile(group_, 0, 0, &source, photo.pixels.data(), 1);
    if (code_ == 0) code_ = PexPutSource(group_, 0, 0, &source, photo.pixels.data());
    return code_;
  }
  int code() const { return code_; }
  const PexImageInfo& output() const { return output_; }
  // The whole output in bands of `band` rows (0: one region).
  void Correct(std::vector<std::uint8_t>& out, std::int32_t band) {
    // The stride is worked out from the output, not the source: 3999 pixels of 3 bytes take 11997
    // bytes, padded to 12000.
    const std::int32_t bytes_per_line = (output_.bits_per_pixel / 8 * output_.width + 3) / 4 * 4;
    out.resize(static_cast<std::size_t>(bytes_per_line) * output_.height);
    if (band == 0) band = output_.height;
    // The last band takes what is left: 3000 rows in bands of 512 make five full bands and one of
    // 440 rows, starting at row 2560.
    for (std::int32_t top = 0; top < output_.height; top += band) {
      PexImageInfo region = output_;
      // Each region is asked for top-down, so that its first row lands at its own offset and the
      // bands join up in order.
      region.format &= ~kBottomUp;
      region.height = std::min(band, output_.height - top);
      region.bytes_per_line = bytes_per_line;
      PexGetCorrected(group_, 0, 0, 0, 0, &region, out.data() + static_cast<std::size_t>(top) * bytes_per_line, 0,
                      top);
    }
  }

 private:
  PexEngine* engine_ = nullptr;
  PexGroupContext* group_ = nullptr;
  PexImageInfo output_{};
  std::int32_t scale_ = 0;
  int code_ = -1;
  bool saturation_ = true;
};

void CountPixels(benchmark::State& state, double pixels) {
  // The value is for one iteration; the counter type multiplies it by the iteration count and
  // divides by the time. A 4000 x 3000 picture counts as 12 per iteration.
  state.counters["Mpx/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Memcpy(benchmark::State& state) {
  const Image& p = PhotoOf(4000, 3000);
  std::vector<std::uint8_t> out(p.pixels.size());
  // One untimed copy comes first, so the timed ones all start with both buffers already touched.
  std::memcpy(out.data(), p.pixels.data(), p.pixels.size());
  for (auto _ : state) {
    std::memcpy(out.data(), p.pixels.data(), p.pixels.size());
    benchmark::DoNotOptimize(out.data());
    // Together with DoNotOptimize this makes the compiler treat the output as read, so the copy
    // cannot be dropped as dead.
    benchmark::ClobberMemory();
  }
  CountPixels(state, 4000.0 * 3000);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// P: every byte through a 256-entry table.
void BM_TablePass(benchmark::State& state) {
  const Image& p = PhotoOf(4000, 3000);
  std::vector<std::uint8_t> out(p.pixels.size());
  std::uint8_t table[256];
  // Entries fall from 255 to 128; any table would do, as the cost lies in the lookup for each
  // byte.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(255 - i / 2);
  for (auto _ : state) {
    const std::uint8_t* in = p.pixels.data();
    std::uint8_t* to = out.data();
    for (std::size_t i = 0, n = p.pixels.size(); i < n; ++i) to[i] = table[in[i]];
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  CountPixels(state, 4000.0 * 3000);
}
BENCHMARK(BM_TablePass)->Unit(benchmark::kMillisecond);

struct Chain {
  const char* name;
  PexParams params;
  std::int32_t width, height;
  bool saturation = true;
};

// The benchmark's first argument is an index into this table, so a chain added here runs only when
// its index is also added to the ArgsProduct list.
const Chain kChains[] = {
    {"identity", ParamsOf(-1, -1, 0, 0, 0), 4000, 3000},
    {"tone, colour type 0, no saturation", ParamsOf(1, -1, 0, 0, 0), 4000, 3000, false},
    {"tone, all colours and saturation", ParamsOf(1, -1, 0, 0, 7), 4000, 3000},
    {"sharpening over tone", ParamsOf(1, 0, 5, 0, 0), 4000, 3000},
    {"glow over tone", ParamsOf(1, 1, 5, 0, 0), 4000, 3000},
    {"texture over tone", ParamsOf(1, 2, 5, 0, 0), 4000, 3000},
    {"texture alone (scene -1)", ParamsOf(-1, 2, 5, 0, 0), 4000, 3000},
    {"glow alone (scene -1)", ParamsOf(-1, 1, 5, 0, 0), 4000, 3000},
    {"sharpening alone (scene -1)", ParamsOf(-1, 0, 5, 0, 0), 4000, 3000},
    {"noise 9x9", ParamsOf(-1, -1, 0, 1, 0), 4000, 3000},
    {"noise 3x3 (499 x 480)", ParamsOf(-1, -1, 0, 1, 0), 499, 480},
};

void BM_Correction(benchmark::State& state) {
  const Chain& chain = kChains[state.range(0)];
  const Image& p = PhotoOf(chain.width, chain.height);
  // Engine, group and analysis are made before the loop, so only the correction itself is timed.
  Corrector corrector(chain.params, 1, 0, p, 0, chain.saturation);
  if (corrector.code() != 0) {
    state.SkipWithError("the group is not ready");
    return;
  }
  state.SetLabel(chain.name);
  std::vector<std::uint8_t> out;
  corrector.Correct(out, static_cast<std::int32_t>(state.range(1)));  // the destination's pages exist
  for (auto _ : state) {
    corrector.Correct(out, static_cast<std::int32_t>(state.range(1)));
    benchmark::DoNotOptimize(out.data());
  }
  CountPixels(state, static_cast<double>(chain.width) * chain.height);
}
// Eleven chains, each whole (0) and in 512-row bands, give 22 runs.
BENCHMARK(BM_Correction)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0, 512}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.3);

// Enlargement by 2 of a 2000 x 1500 source (3999 x 2999 out), plain and
// sharp, counted in output pixels.
void BM_Upscaling(benchmark::State& state) {
  const Image& p = PhotoOf(2000, 1500);
  const bool sharp = state.range(0) != 0;
  // Correction is off and enlargement on. The height 3001 is just over twice 1500, which puts the
  // source at 300 * 1500 / 3001 = 149.95 dpi.
  Corrector corrector(ParamsOf(-1, sharp ? 0 : -1, 5, 0, 0), 0, 1, p, 3001);  // just under 150 dpi: s = 2
  // The width confirms the factor: doubling gives 2 * 2000 - 1 = 3999 columns. Any other factor
  // would make the pixel count reported below wrong.
  if (corrector.code() != 0 || corrector.output().width != 3999) {
    state.SkipWithError("no enlarging group");
    return;
  }
  state.SetLabel(sharp ? "sharp 5, s=2" : "plain, s=2");
  std::vector<std::uint8_t> out;
  corrector.Correct(out, static_cast<std::int32_t>(state.range(1)));  // the destination's pages exist
  for (auto _ : state) {
    corrector.Correct(out, static_cast<std::int32_t>(state.range(1)));
    benchmark::DoNotOptimize(out.data());
  }
  CountPixels(state, 3999.0 * 2999);
}
BENCHMARK(BM_Upscaling)->ArgsProduct({{0, 1}, {0, 512}})->Unit(benchmark::kMillisecond)->MinTime(0.3);

// Analysis and correction of an A4 photograph at 300 dpi: scene 1,
// sharpening level 5, all colours, noise off and on; 512-row regions.
void BM_EndToEndA4(benchmark::State& state) {
  const Image& p = PhotoOf(2480, 3508);
  PexParams params = ParamsOf(1, 0, 5, static_cast<std::int32_t>(state.range(0)), 7);
  // A row of 2480 * 3 = 7440 bytes is already a multiple of 4, so this is exactly the size Correct
  // asks for and its resize allocates nothing inside the loop.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(2480 * 3 + 0) * 3508);
  for (auto _ : state) {
    // Made and destroyed within each iteration, so engine creation, set-up, analysis and teardown
    // all count towards the time.
    Corrector corrector(params, 1, 0, p);
    if (corrector.code() != 0) {
      state.SkipWithError("the group is not ready");
      break;
    }
    corrector.Correct(out, 512);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(state.range(0) ? "noise on" : "noise off");
}
BENCHMARK(BM_EndToEndA4)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace
}  // namespace replaycore::photo
