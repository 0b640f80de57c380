// Halftoning speed through the exported Halftone entry, lines in order, on
// contexts set up by the test driver; synthetic pages generated before timing.
// Reports output megapixels per second and seconds per A4 page at 720 x 720
// dpi (median of 5 runs), beside a textbook Floyd-Steinberg and an ordered
// dither of our own. Each kernel's planes are first checked against the
// checksums the tests keep, so the code measured is the code tested.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "halftone/dispatcher.h"
#include "kernels/kernels.h"
#include "platform/bench/support/benchmark_run.h"
#include "platform/memory.h"
#include "testdriver/driver.h"

namespace inkdither::testdriver {
namespace {

struct Expected {
  const char* name;
  std::uint64_t whole, segmented;
};
// Indexed by the numeric value of KernelId, so the entries must stand in the order of that enum.
const Expected kChecksums[] = {
#include "tests/plane_checksums.inc"
};

constexpr double kA4Pixels720 = 5953.0 * 8419.0;  // 210 x 297 mm at 720 x 720 dpi
constexpr int kBatchLines = 32;

// Compares the photo page alone, and only with the `whole` checksum; a run in segments goes
// through this same check.
bool PlanesMatchTests(KernelId kernel) {
  Session s(StandardConfiguration(kernel));
  if (s.SetUp() != CM_OK) return false;
  return PageChecksum(s, Page::kPhoto, 40) == kChecksums[static_cast<int>(kernel)].whole;
}

// `pixels` is the total over all iterations, which the library divides by the elapsed time.
void SetCounters(benchmark::State& state, double pixels) {
  state.counters["Mpx/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
  // The inverted rate turns pages per second into seconds per page: 100 million pixels in one
  // second are about 2 pages, shown as 0.5.
  state.counters["s/A4"] =
      benchmark::Counter(pixels / kA4Pixels720, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Measures one kernel on one page. The checksum test, the set-up and the making of the source
// lines all come before the state loop, so none of them is timed.
void BM_Halftone(benchmark::State& state, KernelId kernel, Page page, std::uint32_t segment, int matrix_side) {
  if (!PlanesMatchTests(kernel)) {
    state.SkipWithError("planes differ from the tests' checksums");
    return;
  }
  Configuration c = StandardConfiguration(kernel, {.width = 5953, .matrix_side = matrix_side});
  Session s(c);
  if (s.SetUp() != CM_OK) {
    state.SkipWithError("set-up failed");
    return;
  }
  const std::size_t line_bytes = static_cast<std::size_t>(c.source_pixels_per_line()) * c.source_bytes_per_pixel();
  std::vector<std::uint8_t> lines(line_bytes * kBatchLines);
  // Takes every seventh line of the page, 0 to 217, so that a batch of 32 lines covers more of its
  // content than 32 neighbouring lines would.
  for (int y = 0; y < kBatchLines; ++y)
    PageLine(page, static_cast<std::uint32_t>(y) * 7, c.source_pixels_per_line(), c.source_bytes_per_pixel(),
             lines.data() + y * line_bytes);
  std::vector<std::uint8_t> planes(static_cast<std::size_t>(c.plane_stride()) * c.planes());
  std::uint32_t y = 0;
  // Counted after the set-up and the buffers, so a difference at the end comes from the timed
  // loop.
  const std::size_t blocks = platform::LiveAllocationCount();
  for (auto _ : state) {
    // y runs on across iterations and never restarts, which keeps the lines in order for the
    // session, while the source data repeats every 32 lines.
    for (int i = 0; i < kBatchLines; ++i, ++y) s.Line(lines.data() + i * line_bytes, y, planes.data(), segment);
    benchmark::DoNotOptimize(planes.data());
  }
  if (platform::LiveAllocationCount() != blocks) state.SkipWithError("Halftone obtained memory");
  SetCounters(state, static_cast<double>(state.iterations()) * kBatchLines * c.ht.line_width);
}

// Reference points: grey 8-bit to 1-bit, the same width and lines.
void BM_TextbookFloydSteinberg(benchmark::State& state) {
  const int width = 5953;
  std::vector<std::uint8_t> source(static_cast<std::size_t>(width) * kBatchLines);
  for (int y = 0; y < kBatchLines; ++y) PageLine(Page::kPhoto, y * 7, width, 1, source.data() + y * width);
  // Errors are kept in sixteenths, with pixel x at index x + 1. The spare cell at each end takes
  // the error pushed past the edges, so the inner loop needs no edge tests.
  std::vector<int> current(width + 2), next(width + 2);
  std::vector<std::uint8_t> out((width + 7) / 8);
  for (auto _ : state) {
    for (int y = 0; y < kBatchLines; ++y) {
      const std::uint8_t* line = source.data() + y * width;
      // After the swap this row still holds the errors already used for the line before, so it is
      // cleared before new ones are added.
      std::fill(next.begin(), next.end(), 0);
      std::memset(out.data(), 0, out.size());
      for (int x = 0; x < width; ++x) {
        // With line[x] = 100 and no carried error there is no dot and e = 100; the right neighbour
        // receives 700 sixteenths and so gains 700 / 16 = 43.
        const int v = line[x] + current[x + 1] / 16;
        const bool dot = v >= 128;
        const int e = v - (dot ? 255 : 0);
        if (dot) out[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
        current[x + 2] += 7 * e;
        next[x] += 3 * e;
        next[x + 1] += 5 * e;
        next[x + 2] += 1 * e;
      }
      std::swap(current, next);
      benchmark::DoNotOptimize(out.data());
    }
  }
  SetCounters(state, static_cast<double>(state.iterations()) * kBatchLines * width);
}

// Each pixel is compared with one threshold and no state passes between pixels or lines, unlike
// the error diffusion above.
void BM_OrderedDither(benchmark::State& state) {
  const int width = 5953;
  std::vector<std::uint8_t> source(static_cast<std::size_t>(width) * kBatchLines);
  for (int y = 0; y < kBatchLines; ++y) PageLine(Page::kPhoto, y * 7, width, 1, source.data() + y * width);
  const auto bayer = BayerValues(16);
  std::vector<std::uint8_t> out((width + 7) / 8);
  for (auto _ : state) {
    for (int y = 0; y < kBatchLines; ++y) {
      const std::uint8_t* line = source.data() + y * width;
      const std::uint16_t* row = bayer.data() + (y & 15) * 16;
      for (int x = 0; x < width; x += 8) {
        std::uint8_t byte = 0;
        // The leftmost pixel goes to the top bit. The bound on x + b matters for the last byte:
        // 5953 = 744 * 8 + 1, so it holds a single pixel.
        for (int b = 0; b < 8 && x + b < width; ++b)
          byte |= static_cast<std::uint8_t>((line[x + b] > row[(x + b) & 15]) << (7 - b));
        out[x >> 3] = byte;
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  SetCounters(state, static_cast<double>(state.iterations()) * kBatchLines * width);
}

// The session is built and destroyed inside the loop, so its construction and destruction are
// timed along with SetUp.
void BM_SetUp(benchmark::State& state, KernelId kernel) {
  Configuration c = StandardConfiguration(kernel, {.width = 5953});
  for (auto _ : state) {
    Session s(c);
    if (s.SetUp() != CM_OK) state.SkipWithError("set-up failed");
  }
}

void Register() {
  const Page pages[] = {Page::kWhite, Page::kPaleTint, Page::kMidGrey, Page::kRamps, Page::kPhoto, Page::kText};
  // Covers every kernel below kCount, so a new KernelId is benchmarked without a change here but
  // needs its entry in kChecksums.
  for (int k = 0; k < static_cast<int>(KernelId::kCount); ++k) {
    const auto kernel = static_cast<KernelId>(k);
    for (Page page : pages) {
      benchmark::RegisterBenchmark((std::string(KernelName(kernel)) + "/" + PageName(page)).c_str(), BM_Halftone,
                                   kernel, page, 0u, 128)
          ->Repetitions(5)->ReportAggregatesOnly(true)->MinTime(0.05)->Unit(benchmark::kMillisecond);
    }
    // Only the photo page is also run with a segment argument of 512, for comparison with the 0
    // passed above.
    benchmark::RegisterBenchmark((std::string(KernelName(kernel)) + "/photo/segments of 512").c_str(), BM_Halftone,
                                 kernel, Page::kPhoto, 512u, 128)
        ->Repetitions(5)->ReportAggregatesOnly(true)->MinTime(0.05)->Unit(benchmark::kMillisecond);
  }
  // The printer-command generator's set-up: a 16 x 16 matrix, whose levels
  // fit the colour threshold kernel's 16-bit lanes.
  for (Page page : {Page::kPhoto, Page::kText, Page::kWhite})
    benchmark::RegisterBenchmark((std::string("ThresholdDither1BitColour/16 x 16 matrix/") + PageName(page)).c_str(),
                                 BM_Halftone, KernelId::kThreshold1BitColour, page, 0u, 16)
        ->Repetitions(5)->ReportAggregatesOnly(true)->MinTime(0.05)->Unit(benchmark::kMillisecond);
  // The reference dithers use the same repetitions and minimum time as the kernels, so the figures
  // can be set side by side.
  benchmark::RegisterBenchmark("Reference/textbook Floyd-Steinberg/photo", BM_TextbookFloydSteinberg)
      ->Repetitions(5)->ReportAggregatesOnly(true)->MinTime(0.05)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Reference/ordered dither/photo", BM_OrderedDither)
      ->Repetitions(5)->ReportAggregatesOnly(true)->MinTime(0.05)->Unit(benchmark::kMillisecond);
  for (KernelId kernel : {KernelId::kColour2Bit, KernelId::kColour2BitWide, KernelId::kGrey1Bit})
    benchmark::RegisterBenchmark((std::string("SetUp/") + KernelName(kernel)).c_str(), BM_SetUp, kernel)
        ->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
}

}  // namespace
}  // namespace inkdither::testdriver

int main(int argc, char** argv) {
  // Benchmarks are registered at run time, not by static macros, so this has to come before the
  // run.
  inkdither::testdriver::Register();
  return benchsupport::RunBenchmarks(argc, argv);
}
