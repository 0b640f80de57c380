// The dispatcher's tick over 200 unchanged queued journals against a bare
// FindFirstFile scan with one stat per journal, and the memory a queued job
// holds against its journal's bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "journalfix.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/find_files.h"
#include "platform/machine_root.h"
#include "queue/job_queue.h"

namespace jobkeep_bench {
std::size_t LiveHeapBytes();
}  // namespace jobkeep_bench

namespace {

using namespace jobkeep;

constexpr int kQueuedJobs = 200;

// A controller whose job never ends: the queue follows it every tick.
class IdleController final : public QueueController {
 public:
  int StartJob(const char* path) override { return path != nullptr ? (flags_ = 1) : 1; }
  int IsFinished() override { return 0; }
  void Abort(int, DWORD) override {}
  int Pause() override { return 0; }
  int Resume() override { return 0; }
  int ClearPrinterError(DWORD) override { return 0; }
  int CanRestart() override { return 1; }
  int Restart() override { return 0; }
  int IsPrinterError() override { return 0; }
  DWORD GetFlags() override { return flags_; }
  DWORD GetPagesDone() override { return 0; }
  DWORD GetPagesTotal() override { return 1; }
  void FollowSpoolerJob() override {}

 private:
  DWORD flags_ = 0;
};

class QuietHost final : public QueueHost {
 public:
  int ReadMailbox(int*, int*) override { return 0; }
  DWORD GetPrinterStatus() override { return 0; }
  std::string LoadText(UINT) override { return {}; }
  void ReleaseMutexes() override {}
};

// A spool folder of 200 one-sheet journals of the same port.
struct QueueSandbox {
  QueueSandbox() {
    const auto root =
        std::filesystem::temp_directory_path() / ("jobkeep-queue-bench-" + std::to_string(std::random_device()()));
    platform::SetMachineRoot(root);
    platform::EnsureMachineRootLayout();
    CreateDirectoryA("C:\\QSPOOL", nullptr);
    for (int i = 1; i <= kQueuedJobs; ++i) {
      journalfix::JobDescription job;
      char name[16];
      std::snprintf(name, sizeof name, "~QN%05d.SJH", i);
      job.journal_name = name;
      job.spool_path = "C:\\QSPOOL";
      job.start.wMinute = static_cast<WORD>(i % 60);
      job.start.wHour = static_cast<WORD>(i / 60);
      const std::string text = journalfix::JournalText(job);
      journal_bytes += text.size();
      std::ofstream(platform::DriveFolder('c') / "QSPOOL" / name, std::ios::binary) << text;
    }
  }
  std::size_t journal_bytes = 0;
};

QueueSandbox& queue_sandbox() {
  static QueueSandbox instance;
  return instance;
}

void BM_DispatcherTick200UnchangedJournals(benchmark::State& state) {
  queue_sandbox();
  CJournal reference("C:\\QSPOOL\\~QN00001.SJH");
  IdleController controller;
  QuietHost host;
  CJobQueue queue(&reference, controller, host);
  queue.OnTimer();  // queues every journal and starts the first
  if (queue.GetCount() != kQueuedJobs) state.SkipWithError("the journals were not queued");
  for (auto _ : state) benchmark::DoNotOptimize(queue.OnTimer());
}
BENCHMARK(BM_DispatcherTick200UnchangedJournals)->Unit(benchmark::kMicrosecond);

// Baseline: the bare folder scan with one stat per journal.
void BM_BareScanWithOneStatPerJournal(benchmark::State& state) {
  queue_sandbox();
  for (auto _ : state) {
    WIN32_FIND_DATAA data{};
    HANDLE find = FindFirstFileA("C:\\QSPOOL\\~QN*.SJH", &data);
    int found = 0;
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::string path = std::string("C:\\QSPOOL\\") + data.cFileName;
        found += platform::GetFileStamp(path).has_value() ? 1 : 0;
      } while (FindNextFileA(find, &data));
      FindClose(find);
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_BareScanWithOneStatPerJournal)->Unit(benchmark::kMicrosecond);

// The heap a queued job holds, per job, beside its journal's bytes.
void BM_MemoryPerQueuedJob(benchmark::State& state) {
  QueueSandbox& sandbox = queue_sandbox();
  std::size_t held = 0;
  for (auto _ : state) {
    CJournal reference("C:\\QSPOOL\\~QN00001.SJH");
    IdleController controller;
    QuietHost host;
    auto queue = std::make_unique<CJobQueue>(&reference, controller, host);
    const std::size_t before = jobkeep_bench::LiveHeapBytes();
    queue->Rescan();
    held = jobkeep_bench::LiveHeapBytes() - before;
  }
  state.counters["bytes_per_job"] = static_cast<double>(held) / kQueuedJobs;
  state.counters["journal_bytes_per_job"] = static_cast<double>(sandbox.journal_bytes) / kQueuedJobs;
  state.counters["limit_bytes_per_job"] = 2.0 * static_cast<double>(sandbox.journal_bytes) / kQueuedJobs + 1024;
}
BENCHMARK(BM_MemoryPerQueuedJob)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
