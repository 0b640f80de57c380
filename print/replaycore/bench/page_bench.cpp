// A whole A4 720-dpi colour page (drawfix's bench page: a 2000 x 3000
// photograph stretched over the page as 4/0 and into a frame as 4/1, text,
// fills and rules) printed through the engine, the generator stand-in and
// the file output, in one run beside its baseline: the same rasteriser calls
// drawn into one page buffer (the engine's own device, one band the size of
// the page), and memset of that buffer.
//   BM_PrintPage/0: the generator passes bands through as checksums
//   BM_PrintPage/1: the generator halftones every band
//   BM_BayerPage: its baseline, one plain pass over the page's bytes as the
//     engine draws them: a naive four-ink separation thresholded with a
//     16 x 16 Bayer matrix into four packed planes; halftoned_over_bayer is
//     BM_PrintPage/1's time over it, in the same run
//   BM_PrintTwoCopies: seconds of copy 1 and copy 2, from the progress reports
//   BM_ComposePage/H: the page composed from bands of H rows (0: one band),
//     with the page's hash, which must not depend on H
//   BM_BuildPageElements: the engine's decoding of every element, no drawing
//   BM_MemsetPage, BM_ChecksumPage: clearing the page buffer, and the
//     checksum the pass-through generator computes over every band's bytes
//   BM_CopyPhotoInto{New,Same}Buffer: memcpy of the decoded photograph's
//     bytes into fresh and into reused heap memory
//   BM_Preview120: the 120-dpi preview
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_machine.h"
#include "journal/pex_journal.h"
#include "objects/object_store.h"
#include "plan/band_assignment.h"
#include "plan/band_element_lists.h"
#include "plan/band_plan.h"
#include "render/render_device.h"
#include "status/heap_buffer.h"
#include "platform/exports.h"
#include "status/thread_status.h"

namespace replaycore::bench {
namespace {

constexpr LONG kPageWidth = 5953, kPageHeight = 8419;

// Processor seconds of the last BM_PrintPage/1 (all its threads), for its
// baseline's ratio; the baseline's own are its thread's.
double g_halftoned_page_s = 0;

void BM_PrintPage(benchmark::State& state) {
  UseBenchMachine();
  const bool halftone = state.range(0) != 0;
  SetGeneratorMode(halftone);
  const auto job = BenchJob("bench-page", "type1.prp");
  const std::clock_t start = std::clock();
  for (auto _ : state) {
    std::string error;
    if (!PrintOnce(job, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  if (halftone && state.iterations() > 0)
    g_halftoned_page_s = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC /
                         static_cast<double>(state.iterations());
  state.SetLabel(halftone ? "halftoned" : "pass-through");
}
BENCHMARK(BM_PrintPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

std::vector<BYTE> DrawPageBytes();

// The 16 x 16 Bayer matrix, values 0 to 255: each doubling puts 4M, 4M + 2,
// 4M + 3 and 4M + 1 in the four quarters.
std::array<std::array<std::uint8_t, 16>, 16> BayerMatrix() {
  std::array<std::array<std::uint8_t, 16>, 16> m{};
  for (int side = 1; side < 16; side *= 2)
    for (int y = side - 1; y >= 0; --y)
      for (int x = side - 1; x >= 0; --x) {
        const int v = 4 * m[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
        const int quarter[2][2] = {{v, v + 2}, {v + 3, v + 1}};
        for (int qy = 0; qy < 2; ++qy)
          for (int qx = 0; qx < 2; ++qx)
            m[static_cast<std::size_t>(y + qy * side)][static_cast<std::size_t>(x + qx * side)] =
                static_cast<std::uint8_t>(quarter[qy][qx]);
      }
  return m;
}

void BM_BayerPage(benchmark::State& state) {
  UseBenchMachine();
  const std::vector<BYTE> page = DrawPageBytes();
  const auto bayer = BayerMatrix();
  const std::size_t stride = static_cast<std::size_t>(kPageWidth) * 3;
  const std::size_t plane_bytes = (static_cast<std::size_t>(kPageWidth) + 7) / 8;
  std::vector<BYTE> planes(4 * plane_bytes);
  for (auto _ : state) {
    for (LONG y = 0; y < kPageHeight; ++y) {
      const BYTE* row = page.data() + static_cast<std::size_t>(y) * stride;
      const std::uint8_t* threshold = bayer[static_cast<std::size_t>(y & 15)].data();
      for (LONG x = 0; x < kPageWidth; x += 8) {
        unsigned c = 0, m = 0, ye = 0, k = 0;
        for (LONG i = x; i < x + 8 && i < kPageWidth; ++i) {
          const BYTE* p = row + 3 * static_cast<std::size_t>(i);
          int cyan = 255 - p[2], magenta = 255 - p[1], yellow = 255 - p[0];
          const int black = std::min({cyan, magenta, yellow});
          cyan -= black;
          magenta -= black;
          yellow -= black;
          const int t = threshold[i & 15];
          const unsigned bit = 0x80u >> (i - x);
          if (cyan > t) c |= bit;
          if (magenta > t) m |= bit;
          if (yellow > t) ye |= bit;
          if (black > t) k |= bit;
        }
        const std::size_t at = static_cast<std::size_t>(x) / 8;
        planes[at] = static_cast<BYTE>(c);
        planes[plane_bytes + at] = static_cast<BYTE>(m);
        planes[2 * plane_bytes + at] = static_cast<BYTE>(ye);
        planes[3 * plane_bytes + at] = static_cast<BYTE>(k);
      }
      benchmark::DoNotOptimize(planes.data());
    }
  }
  const double pixels = static_cast<double>(kPageWidth) * kPageHeight;
  state.counters["ns_per_pixel"] =
      benchmark::Counter(pixels * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  if (g_halftoned_page_s > 0 && state.iterations() > 0) {
    state.counters["halftoned_over_bayer"] = benchmark::Counter(
        g_halftoned_page_s, benchmark::Counter::kIsIterationInvariantRate);
  }
  state.SetLabel("baseline of BM_PrintPage/1");
}
BENCHMARK(BM_BayerPage)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PrintTwoCopies(benchmark::State& state) {
  UseBenchMachine();
  SetGeneratorMode(false);
  auto job = BenchJob("bench-page", "type1.prp");
  job.copies = 2;
  double first = 0, second = 0;
  for (auto _ : state) {
    std::string error;
    if (!PrintOnce(job, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    const CopyTimes& times = LastCopyTimes();
    if (times.starts.size() != 2) {
      state.SkipWithError("the progress reports did not show two copies");
      break;
    }
    first += std::chrono::duration<double>(times.starts[1] - times.starts[0]).count();
    second += std::chrono::duration<double>(times.end - times.starts[1]).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["copy1_s"] = first / n;
  state.counters["copy2_s"] = second / n;
  state.counters["copy2_over_copy1"] = first > 0 ? second / first : 0;
}
BENCHMARK(BM_PrintTwoCopies)->Unit(benchmark::kMillisecond)->Iterations(3);

// Bands of a chosen height, or the whole page as one band.
class BenchCutPlan : public BandPlan {
 public:
  explicit BenchCutPlan(LONG rows) : rows_(rows) {}

 protected:
  RECT ComputeBandSize(int, const Extent& size) const override {
    return RECT{0, 0, static_cast<LONG>(size.x), rows_ ? rows_ : static_cast<LONG>(size.y)};
  }

 private:
  LONG rows_;
};

// The engine's process set-up, run once for the benchmarks that call it directly.
void AttachReplayOnce() {
  static const bool attached = [] { return ReplayDllMain(nullptr, DLL_PROCESS_ATTACH, nullptr) != FALSE; }();
  (void)attached;
}

// One placement entry: the page drawn whole at the sheet's origin.
std::vector<BYTE> WholePagePlacement() {
  std::vector<BYTE> placement(kPlacementEntrySize);
  const LONG fields[] = {0, 0, 0, 0, kPageWidth, kPageHeight};
  std::memcpy(placement.data() + 4, fields, sizeof fields);
  return placement;
}

// The page's bytes as the engine draws them into one band the size of the page.
std::vector<BYTE> DrawPageBytes() {
  AttachReplayOnce();
  ObjectStore store("C:\\bench\\bench-page.drawobj");
  PexJournal journal(nullptr, "C:\\bench\\bench-page.drawcmd", nullptr);
  journal.Index();
  const std::vector<BYTE> placement = WholePagePlacement();
  BenchCutPlan plan(0);
  plan.Setup(0, {kPageWidth, kPageHeight}, {720, 720}, {720, 720});
  PrintDevice24 device;
  device.Attach(&store, &plan);
  BandElementLists lists(&plan);
  Journal* journals[] = {&journal};
  AssignBands(&lists, journals, 1, placement.data(), nullptr);
  plan.Reset();
  lists.ResetBands();
  plan.Next();
  lists.NextBand();
  device.ClearBand();
  device.RenderBand(journals, &lists, 1, placement.data());
  const std::size_t stride = static_cast<std::size_t>(kPageWidth) * 3;
  std::vector<BYTE> page(stride * kPageHeight);
  for (LONG y = 0; y < kPageHeight; ++y)
    std::memcpy(&page[static_cast<std::size_t>(y) * stride],
                device.SurfaceBits(0) + static_cast<std::size_t>(y) * device.SurfaceStride(0), stride);
  return page;
}

std::map<long, std::uint64_t>& PageHashes() {
  static std::map<long, std::uint64_t> hashes;
  return hashes;
}

std::uint64_t Fnv1a(const BYTE* bytes, std::size_t size, std::uint64_t hash) {
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
  return hash;
}

void BM_ComposePage(benchmark::State& state) {
  UseBenchMachine();
  AttachReplayOnce();
  const LONG rows = static_cast<LONG>(state.range(0));
  ObjectStore store("C:\\bench\\bench-page.drawobj");
  PexJournal journal(nullptr, "C:\\bench\\bench-page.drawcmd", nullptr);
  journal.Index();
  const std::vector<BYTE> placement = WholePagePlacement();
  const std::size_t page_stride = static_cast<std::size_t>(kPageWidth) * 3;
  std::vector<BYTE> page(page_stride * kPageHeight);
  std::uint64_t hash = 0;
  for (auto _ : state) {
    BenchCutPlan plan(rows);
    plan.Setup(0, {kPageWidth, kPageHeight}, {720, 720}, {720, 720});
    PrintDevice24 device;
    device.Attach(&store, &plan);
    BandElementLists lists(&plan);
    Journal* journals[] = {&journal};
    AssignBands(&lists, journals, 1, placement.data(), nullptr);
    plan.Reset();
    lists.ResetBands();
    for (plan.Next(), lists.NextBand(); plan.current() < plan.count(); plan.Next(), lists.NextBand()) {
      device.ClearBand();
      device.RenderBand(journals, &lists, 1, placement.data());
      const RECT band = plan.current_rect();
      // A page of one band is drawn in place; bands are gathered into the page.
      if (rows == 0) continue;
      const BYTE* bits = device.SurfaceBits(0);
      for (LONG y = band.top; y < band.bottom; ++y)
        std::memcpy(&page[static_cast<std::size_t>(y) * page_stride],
                    bits + static_cast<std::size_t>(y - band.top) * device.SurfaceStride(0), page_stride);
    }
    state.PauseTiming();
    hash = 0xcbf29ce484222325ull;
    if (rows == 0) {
      const BYTE* bits = device.SurfaceBits(0);
      for (LONG y = 0; y < kPageHeight; ++y)
        hash = Fnv1a(bits + static_cast<std::size_t>(y) * device.SurfaceStride(0), page_stride, hash);
    } else {
      hash = Fnv1a(page.data(), page.size(), hash);
    }
    state.ResumeTiming();
  }
  PageHashes()[rows] = hash;
  const auto whole = PageHashes().find(0);
  state.counters["same_page_as_one_band"] = whole != PageHashes().end() && whole->second == hash ? 1 : 0;
  const auto bands64 = PageHashes().find(64);
  state.counters["same_page_as_bands_of_64"] = bands64 != PageHashes().end() && bands64->second == hash ? 1 : 0;
  state.SetLabel(rows ? "bands of " + std::to_string(rows) + " rows" : "one band: the page buffer");
}
BENCHMARK(BM_ComposePage)->Arg(0)->Arg(64)->Arg(96)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(3);

// The engine's own decoding of the page: every element of the bench page
// built from its record once (the photograph's run-coded pixels read and
// decoded) and let go, with no band drawn. Beside BM_PrintPage/0 this is the
// largest part of the engine's own share of a pass-through copy. Most of it
// is the first touch of the decoded photograph's 18 MB: run after benchmarks
// that left that memory with the allocator it shrinks to the decoding alone,
// so run it on its own (--benchmark_filter) to see what a print pays.
void BM_BuildPageElements(benchmark::State& state) {
  UseBenchMachine();
  AttachReplayOnce();
  PexJournal journal(nullptr, "C:\\bench\\bench-page.drawcmd", nullptr);
  journal.Index();
  std::size_t built = 0;
  for (auto _ : state) {
    // A change of read mode lets go of the cached stretched photograph, so
    // that each pass decodes it as a print does.
    journal.SetReadMode(1);
    journal.SetReadMode(0);
    built = 0;
    for (DWORD i = 0; i < journal.Count(); ++i) {
      journal.Lock(i);
      int kind = -1;
      benchmark::DoNotOptimize(journal.Get(i, kind));
      journal.Unlock(i);
      ++built;
    }
  }
  state.counters["elements"] = static_cast<double>(built);
}
BENCHMARK(BM_BuildPageElements)->Unit(benchmark::kMillisecond)->Iterations(3);

// The baseline of a page buffer: clearing it.
void BM_MemsetPage(benchmark::State& state) {
  std::vector<BYTE> page(static_cast<std::size_t>(kPageWidth) * 3 * kPageHeight);
  for (auto _ : state) {
    std::memset(page.data(), 0xFF, page.size());
    benchmark::DoNotOptimize(page.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
}
BENCHMARK(BM_MemsetPage)->Unit(benchmark::kMillisecond);

// The baselines of decoding the photograph: its 18 MB of decoded pixels
// copied by memcpy into a buffer taken from the heap as the element takes its
// own (a new one each pass, as each print gets one), and into one buffer used
// again. The heap hands a freed block of that size back to the next request,
// so after a process's first pass both cost the same: only the first print of
// a process pays for first touching fresh memory.
constexpr std::size_t kPhotoBytes = 2000u * 3000u * 3u;

void BM_CopyPhotoIntoNewBuffer(benchmark::State& state) {
  const std::vector<BYTE> photo(kPhotoBytes, 0x5A);
  for (auto _ : state) {
    HeapBuffer pixels(0);
    pixels.Resize(kPhotoBytes);
    std::memcpy(pixels.data(), photo.data(), kPhotoBytes);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kPhotoBytes));
}
BENCHMARK(BM_CopyPhotoIntoNewBuffer)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_CopyPhotoIntoSameBuffer(benchmark::State& state) {
  const std::vector<BYTE> photo(kPhotoBytes, 0x5A);
  HeapBuffer pixels(0);
  pixels.Resize(kPhotoBytes);
  std::memset(pixels.data(), 0, kPhotoBytes);
  for (auto _ : state) {
    std::memcpy(pixels.data(), photo.data(), kPhotoBytes);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kPhotoBytes));
}
BENCHMARK(BM_CopyPhotoIntoSameBuffer)->Unit(benchmark::kMillisecond)->Iterations(10);

// What the pass-through generator spends on a page: FNV-1a over its bytes,
// as it checksums every band.
void BM_ChecksumPage(benchmark::State& state) {
  std::vector<BYTE> page(static_cast<std::size_t>(kPageWidth) * 3 * kPageHeight, 0xFF);
  for (auto _ : state) benchmark::DoNotOptimize(Fnv1a(page.data(), page.size(), 0xcbf29ce484222325ull));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
}
BENCHMARK(BM_ChecksumPage)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Preview120(benchmark::State& state) {
  UseBenchMachine();
  const auto job = BenchJob("bench-page", "type1.prp");
  for (auto _ : state) {
    replayhost::ReplaySession session;
    replayhost::Preview preview;
    std::string error;
    if (!session.RenderPreview(job, 120, preview, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    state.counters["width"] = preview.width;
    state.counters["height"] = preview.height;
  }
}
BENCHMARK(BM_Preview120)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace replaycore::bench
