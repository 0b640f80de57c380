// Photo enhancement at the page: an A4 720-dpi page with a 1600 x 1200
// photograph recorded as 8 bands, printed with enhancement off and on (the
// generator passing bands through as checksums), beside the time the photo
// layer and engine alone take for the same photograph and enlargement (set-up,
// analysis and every band's corrected copy, through the page journal over the
// real store). Peak resident memory above the start of each print is noted;
// the target compares on minus off with the two largest corrected copies.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

#include "bench/bench_machine.h"
#include "bindings/doc_prop_module.h"
#include "bindings/fln_handle.h"
#include "elements/payloads.h"
#include "journal/pex_journal.h"
#include "platform/modules.h"
#include "platform/exports.h"
#include "status/thread_status.h"

namespace replaycore::bench {
namespace {

void BM_PhotoPage(benchmark::State& state) {
  UseBenchMachine();
  SetGeneratorMode(false);
  const bool enhanced = state.range(0) != 0;
  const std::string sheet = enhanced ? "photo-on.prp" : "photo-off.prp";
  const auto job = BenchJob("photo-page", sheet);
  for (auto _ : state) {
    std::string error;
    if (!PrintOnce(job, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  state.SetLabel(enhanced ? "photo on" : "photo off");
}
BENCHMARK(BM_PhotoPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// Peak resident memory of one print in a fresh process, with enhancement off
// and on; the difference is what enhancement adds.
void BM_PhotoPagePeakMemory(benchmark::State& state) {
  UseBenchMachine();
  SetGeneratorMode(false);
  double off = 0, on = 0;
  for (auto _ : state) {
    std::string error;
    if (!PeakOfPrintInChild("photo-off.prp", off, error) || !PeakOfPrintInChild("photo-on.prp", on, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  state.counters["peak_photo_off_MB"] = off / 1e6;
  state.counters["peak_photo_on_MB"] = on / 1e6;
  state.counters["on_above_off_MB"] = (on - off) / 1e6;
}
BENCHMARK(BM_PhotoPagePeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PhotoLayerAndEngineOnly(benchmark::State& state) {
  UseBenchMachine();
  static const bool attached = [] { return ReplayDllMain(nullptr, DLL_PROCESS_ATTACH, nullptr) != FALSE; }();
  (void)attached;
  FlnHandle catalogue("Demo Printer");
  DocPropModule binding(&catalogue);
  using Create = HGLOBAL (*)(LPCSTR);
  using Release = BOOL (*)(HGLOBAL);
  HGLOBAL props = platform::EntryAs<Create>(binding.Proc(0))("C:\\WINDOWS\\photo-on.prp");
  if (!props) {
    state.SkipWithError("cannot open the sheet");
    return;
  }
  PexJournal journal(nullptr, "C:\\bench\\photo-page.drawcmd", &catalogue);
  journal.Index();
  std::size_t largest = 0, second = 0;
  for (auto _ : state) {
    journal.photos().Release();
    journal.SetupSheet(props, &binding, 0);
    largest = second = 0;
    for (DWORD i = 0; i < journal.Count(); ++i) {
      if (journal.Kind(i) != 0x0003) continue;  // the photograph's bands
      journal.Lock(i);
      int kind = -1;
      const auto* copy = static_cast<const DibToDevicePayload*>(journal.Get(i, kind));
      const std::size_t bytes = copy ? copy->bitsSize : 0;
      if (bytes > largest) second = largest, largest = bytes;
      else if (bytes > second) second = bytes;
      journal.Unlock(i);
    }
  }
  state.counters["two_largest_copies_MB"] = static_cast<double>(largest + second) / 1e6;
  state.counters["photographs_corrected"] = journal.photos().active() ? 1 : 0;
  journal.Close();
  platform::EntryAs<Release>(binding.Proc(1))(props);
}
BENCHMARK(BM_PhotoLayerAndEngineOnly)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace replaycore::bench
