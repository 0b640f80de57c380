// Progress channel costs on the paths callers take: an item written through
// "progchan.dll" until a reader in another process sees it, beside a bare
// word in a named file mapping between the same two processes; one progress
// cycle of the publication, beside the named mutex every channel call takes;
// and a status window's command in item 201 until the job is paused or
// resumed, beside the 500 ms cycle.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/bench/support/benchmark_run.h"
#include "platform/clock.h"
#include "platform/file_mapping.h"
#include "platform/modules.h"
#include "platform/sync.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "progress/progress_bridge.h"
#include "progress/progress_publisher.h"

namespace {

using namespace jobkeep;

// A stamp taken in one process is subtracted from a reading in the other, which relies on the
// steady clock counting from the same epoch in both.
std::uint64_t NowNs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// Holds one reference to the library, and pointers from Entry must not be used after the
// destructor releases it. Entry looks the ordinal up again on each call, so the latency loops keep
// their pointers in locals.
struct Channel {
  HMODULE module = LoadLibraryA("progchan.dll");
  template <class F>
  F Entry(WORD ordinal) const {
    return platform::EntryAs<F>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)));
  }
  ~Channel() { FreeLibrary(module); }
};

using CreateFn = DWORD (*)(LPCSTR, LPCSTR, DWORD, DWORD);
using OpenReaderFn = DWORD (*)(LPCSTR, LPCSTR, DWORD, LPCSTR);
using OpenFn = DWORD (*)(DWORD, DWORD, const DWORD*);
using HandleFn = DWORD (*)(DWORD);
using PairFn = BOOL (*)(DWORD, DWORD);
using SetFn = BOOL (*)(DWORD, DWORD, DWORD, LPCVOID);
using SignalFn = BOOL (*)(DWORD, DWORD, DWORD, DWORD);
using GetFn = BOOL (*)(DWORD, DWORD, DWORD, LPVOID, DWORD, LPDWORD);

// The reader: watches item 102 (a write time in its 8 bytes) and answers each
// new value with the nanoseconds it took to see it, in item 201.
INKHOST_CHILD_MAIN(progress_item_watcher) {
  Channel channel;
  DWORD reader = 0;
  // Gives up after 5000 failed opens, each followed by a 1 ms sleep, so a child without a channel
  // exits with 2 instead of hanging.
  for (int i = 0; i < 5000 && reader == 0; ++i) {
    reader = channel.Entry<OpenReaderFn>(3)("Bench", "LPT1:", 1, nullptr);
    if (reader == 0) Sleep(1);
  }
  DWORD job = reader != 0 ? channel.Entry<HandleFn>(102)(reader) : 0;
  if (job == 0) return 2;
  auto get = channel.Entry<GetFn>(202);
  auto set = channel.Entry<SetFn>(200);
  std::uint64_t last = 0;
  for (;;) {
    std::uint64_t stamp = 0;
    DWORD size = 0;
    // last starts at 0 and moves with every new stamp, so a value still standing in the item is
    // answered once.
    if (get(reader, job, PROGITEM_SHEETS, &stamp, sizeof stamp, &size) && stamp != last) {
      std::uint64_t seen = NowNs();
      if (stamp == UINT64_MAX) return 0;
      last = stamp;
      // The answer is a DWORD, so longer waits are capped at 0xFFFFFFFE ns, about 4.29 s.
      DWORD latency = static_cast<DWORD>(std::min<std::uint64_t>(seen - stamp, 0xFFFFFFFEu));
      set(reader, job, PROGITEM_COMMAND, &latency);
    }
    Sleep(0);
  }
}

void BM_ItemVisibleToAReaderInAnotherProcess(benchmark::State& state) {
  platform::testing::InstallBuiltModules();
  Channel channel;
  DWORD handle = channel.Entry<CreateFn>(1)("Bench", "LPT1:", 1, 0);
  DWORD id = 7;
  DWORD job = channel.Entry<OpenFn>(100)(handle, 1, &id);
  auto set = channel.Entry<SetFn>(200);
  auto signal = channel.Entry<SignalFn>(201);
  auto get = channel.Entry<GetFn>(202);
  platform::testing::ChildProcess watcher("progress_item_watcher");
  std::vector<double> latencies_us;
  for (auto _ : state) {
    std::uint64_t stamp = NowNs();
    set(handle, job, PROGITEM_SHEETS, &stamp);
    signal(handle, job, PROGITEM_SHEETS, 1);
    DWORD latency = 0, size = 0;
    while (!get(handle, job, PROGITEM_COMMAND, &latency, sizeof latency, &size)) Sleep(0);
    latencies_us.push_back(latency / 1000.0);
  }
  // The watcher leaves its loop on UINT64_MAX, so the end mark has to be written before Wait; the
  // job and channel stay open until the child is gone.
  std::uint64_t end = UINT64_MAX;
  set(handle, job, PROGITEM_SHEETS, &end);
  watcher.Wait();
  channel.Entry<PairFn>(101)(handle, job);
  channel.Entry<HandleFn>(2)(handle);
  // The percentiles are picked by position in the sorted list: of 2000 samples, index 1000 is the
  // median and index 1980 the 99th percentile.
  std::sort(latencies_us.begin(), latencies_us.end());
  state.counters["visible_median_us"] = latencies_us[latencies_us.size() / 2];
  state.counters["visible_p99_us"] = latencies_us[latencies_us.size() * 99 / 100];
  state.counters["visible_max_us"] = latencies_us.back();
}
BENCHMARK(BM_ItemVisibleToAReaderInAnotherProcess)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);

// Baseline: the same exchange through one bare word of a named file mapping.
struct BareExchange {
  // No constructor runs here: a fresh mapping is zero-filled, so both words start at 0, which the
  // watcher takes as no stamp yet and the writer as no answer yet.
  std::atomic<std::uint64_t> stamp;
  std::atomic<std::uint32_t> latency;
};

INKHOST_CHILD_MAIN(bare_word_watcher) {
  HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "progress.bench.bare");
  if (mapping == nullptr) return 2;
  auto* exchange = static_cast<BareExchange*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(BareExchange)));
  std::uint64_t last = 0;
  for (;;) {
    std::uint64_t stamp = exchange->stamp.load();
    if (stamp != last) {
      std::uint64_t seen = NowNs();
      if (stamp == UINT64_MAX) break;
      last = stamp;
      // Shifted up by one because 0 means no answer: a latency of 0 ns is stored as 1, and the cap
      // of 0xFFFFFFFE becomes 0xFFFFFFFF without wrapping to 0.
      exchange->latency.store(static_cast<std::uint32_t>(std::min<std::uint64_t>(seen - stamp, 0xFFFFFFFEu)) + 1);
    }
    Sleep(0);
  }
  UnmapViewOfFile(exchange);
  CloseHandle(mapping);
  return 0;
}

void BM_BareSharedWordBaseline(benchmark::State& state) {
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(BareExchange),
                                      "progress.bench.bare");
  auto* exchange = static_cast<BareExchange*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(BareExchange)));
  // Started after the mapping exists, since the child tries to open it by name once and exits with
  // 2 if it is not there.
  platform::testing::ChildProcess watcher("bare_word_watcher");
  std::vector<double> latencies_us;
  for (auto _ : state) {
    // Cleared before the stamp goes out; in the other order a quick answer could be wiped and the
    // wait below would never end.
    exchange->latency.store(0);
    exchange->stamp.store(NowNs());
    std::uint32_t latency;
    while ((latency = exchange->latency.load()) == 0) Sleep(0);
    // Takes off the watcher's added one, then turns nanoseconds into microseconds: 1501 gives 1.5.
    latencies_us.push_back((latency - 1) / 1000.0);
  }
  exchange->stamp.store(UINT64_MAX);
  watcher.Wait();
  UnmapViewOfFile(exchange);
  CloseHandle(mapping);
  std::sort(latencies_us.begin(), latencies_us.end());
  state.counters["visible_median_us"] = latencies_us[latencies_us.size() / 2];
  state.counters["visible_p99_us"] = latencies_us[latencies_us.size() * 99 / 100];
  state.counters["visible_max_us"] = latencies_us.back();
}
BENCHMARK(BM_BareSharedWordBaseline)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);

// A job in mid-print with an estimate: every item of a cycle is written.
class SteadyJob : public ProgressSource {
 public:
  DWORD GetProgressJobId() override { return 7; }
  int IsPrintingDone() override { return 0; }
  // Units and per mille move on with each call so that consecutive readings differ, and both wrap:
  // the 101st call reads 1 of 100 and 10 of 1000. The remaining time stays at 120.
  DWORD ComputeProgress(ProgressReading& reading) override {
    ++done_;
    reading = {{done_ % 100, 100}, {(done_ * 10) % 1000, 1000}, 120};
    return kProgressUnits | kProgressPerMille | kProgressRemaining;
  }
  bool IsPaused() override { return false; }
  int Pause() override { return 1; }
  int Resume() override { return 1; }
  void Abort(int, DWORD) override {}
  std::string GetPrinterName() override { return "Bench"; }
  std::string GetOutputName() override { return "LPT2:"; }
  std::string GetDocumentName() override { return "Bench document"; }
  void GetPaperInfo(WORD* paper_size, WORD* media_type, WORD* default_source) override {
    *paper_size = 9;
    *media_type = 1;
    *default_source = 7;
  }
  SYSTEMTIME GetSpoolStartTime() override { return {}; }

 private:
  DWORD done_ = 0;
};

void BM_OneProgressCycle(benchmark::State& state) {
  platform::testing::InstallBuiltModules();
  SteadyJob job;
  CProgressBridge bridge("Bench", "LPT2:", 7);
  if (!bridge.LoadChannelLibrary()) {
    state.SkipWithError("progchan.dll did not load");
    return;
  }
  bridge.OpenChannel();
  PublishJobItems(job, bridge);
  for (auto _ : state) benchmark::DoNotOptimize(RunProgressCycle(job, bridge));
  bridge.Close();
}
BENCHMARK(BM_OneProgressCycle)->Unit(benchmark::kMicrosecond);

// Baseline: the named mutex each of the cycle's eight channel calls takes.
void BM_NamedMutexTakeAndReleaseBaseline(benchmark::State& state) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, "progress.bench.lock");
  for (auto _ : state) {
    // The mutex starts unowned and this thread alone takes it, so the wait returns at once and the
    // figure holds no contention.
    WaitForSingleObject(mutex, INFINITE);
    ReleaseMutex(mutex);
  }
  CloseHandle(mutex);
}
BENCHMARK(BM_NamedMutexTakeAndReleaseBaseline)->Unit(benchmark::kMicrosecond);

// A printing job whose pause and resume record when they were called.
class TimedCommandJob : public SteadyJob {
 public:
  int IsPrintingDone() override { return done.load() ? 1 : 0; }
  bool IsPaused() override { return paused.load(); }
  int Pause() override {
    acted_ns.store(NowNs());
    paused.store(true);
    return 1;
  }
  int Resume() override {
    acted_ns.store(NowNs());
    paused.store(false);
    return 1;
  }
  // The publication thread calls the overrides while the benchmark thread reads and sets these
  // fields, hence the atomics.
  std::atomic<bool> done{false};
  std::atomic<bool> paused{false};
  std::atomic<std::uint64_t> acted_ns{0};
};

// Item 201 written by a status window at a random moment of the cycle, until
// the running publication pauses (or resumes) the job: the command's latency
// over the real 500 ms cycle.
void BM_Item201CommandLatency(benchmark::State& state) {
  platform::testing::InstallBuiltModules();
  TimedCommandJob job;
  std::thread publication([&] { RunProgress(job); });
  Channel channel;
  DWORD reader = 0;
  while ((reader = channel.Entry<OpenReaderFn>(3)("Bench", "LPT2:", 1, nullptr)) == 0) Sleep(5);
  DWORD published = 0;
  while ((published = channel.Entry<HandleFn>(102)(reader)) == 0) Sleep(5);
  auto set = channel.Entry<SetFn>(200);
  std::vector<double> latencies_ms;
  std::uint32_t seed = 12345;
  for (auto _ : state) {
    for (int i = 0; i < 12; ++i) {
      // A fixed seed repeats the same delays on every run. The low 8 bits, the least random of
      // such a generator, are dropped: the first step gives 3554416254, shifted 13884438, and so a
      // sleep of 438 ms.
      seed = seed * 1103515245u + 12345u;
      Sleep((seed >> 8) % 500);
      // Picks the opposite of the current state, 2 to resume a paused job and 1 to pause a running
      // one, so that each command brings a fresh acted_ns.
      DWORD command = job.paused.load() ? 2 : 1;
      // Read before set: an acted_ns left by an earlier command is smaller than written, so the
      // wait below ends on a call made after this point.
      std::uint64_t written = NowNs();
      set(reader, published, PROGITEM_COMMAND, &command);
      while (job.acted_ns.load() < written) Sleep(1);
      latencies_ms.push_back(static_cast<double>(job.acted_ns.load() - written) / 1e6);
    }
  }
  // IsPrintingDone now returns 1, the sign for RunProgress to finish; join depends on it.
  job.done.store(true);
  publication.join();
  std::sort(latencies_ms.begin(), latencies_ms.end());
  state.counters["cycle_ms"] = 500;
  state.counters["command_median_ms"] = latencies_ms[latencies_ms.size() / 2];
  state.counters["command_max_ms"] = latencies_ms.back();
}
BENCHMARK(BM_Item201CommandLatency)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

// A watcher is this same executable started again, so the child check comes first: a child returns
// its exit code before a machine root of its own or the benchmarks are set up.
int main(int argc, char** argv) {
  int exit_code = 0;
  if (platform::testing::RunChildIfRequested(argc, argv, exit_code)) return exit_code;
  platform::testing::ScopedMachineRoot root;
  return benchsupport::RunBenchmarks(argc, argv);
}
