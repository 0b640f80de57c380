// A whole A4 720-dpi colour page (drawfix's bench page: a 2000 x 3000
// photograph stretched over the page as 4/0 and into a frame as 4/1, text,
// fills and rules) printed through the engine, the generator stand-in and
// the file output, in one run beside its baseline: the same rasteriser calls
// drawn into one page buffer (the engine's own device, one band the size of
// the page), and memset of that buffer.
//   BM_PrintPage/0: the generator passes bands through as checksums
//   BM_PrintPage/1: the generator halftones every band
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

#include <cstring>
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

void BM_PrintPage(benchmark::State& state) {
  UseBenchMachine();
  const bool halftone = state.range(0) != 0;
  SetGeneratorMode(halftone);
  const auto job = BenchJob("bench-page", "type1.prp");
  for (auto _ : state) {
    std::string error;
    if (!PrintOnce(job, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  state.SetLabel(halftone ? "halftoned" : "pass-through");
}
BENCHMARK(BM_PrintPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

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
  static const bool attached = [] { return ReplayDllMain(nullptr, DLL_PROCESS_ATTACH, nullptr) != FALSE; }();
  (void)attached;
  const LONG rows = static_cast<LONG>(state.range(0));
  ObjectStore store("C:\\bench\\bench-page.drawobj");
  PexJournal journal(nullptr, "C:\\bench\\bench-page.drawcmd", nullptr);
  journal.Index();
  std::vector<BYTE> placement(kPlacementEntrySize);
  const LONG fields[] = {0, 0, 0, 0, kPageWidth, kPageHeight};
  std::memcpy(placement.data() + 4, fields, sizeof fields);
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
  static const bool attached = [] { return ReplayDllMain(nullptr, DLL_PROCESS_ATTACH, nullptr) != FALSE; }();
  (void)attached;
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
