// The dispatcher's tick over 200 unchanged queued journals against a bare
// FindFirstFile scan with one stat per journal, and the memory a queued job
// holds against its journal's bytes. The queue window's refresh of 200 rows
// against a bare refill of its list view with the same texts, and the memory
// of 200 queued jobs with their rows.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <memory>
#include <string>
#include <vector>

#include "journalfix.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/find_files.h"
#include "platform/machine_root.h"
#include "platform/resources.h"
#include "queue/job_queue.h"
#include "queue/queue_host.h"
#include "tests/silent_queue_host.h"
#include "window/queue_dialog.h"
#include "window/queue_window_ids.h"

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

// A spool folder of 200 one-sheet journals of the same port.
struct QueueSandbox {
  QueueSandbox() {
    root = std::filesystem::temp_directory_path() / ("jobkeep-queue-bench-" + std::to_string(std::random_device()()));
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
  ~QueueSandbox() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  std::filesystem::path root;
  std::size_t journal_bytes = 0;
};

// The sandbox's machine root, also when another benchmark has set its own since.
QueueSandbox& queue_sandbox() {
  static QueueSandbox instance;
  platform::SetMachineRoot(instance.root);
  return instance;
}

void BM_DispatcherTick200UnchangedJournals(benchmark::State& state) {
  queue_sandbox();
  CJournal reference("C:\\QSPOOL\\~QN00001.SJH");
  IdleController controller;
  jobkeep::testing::SilentQueueHost host;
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
    jobkeep::testing::SilentQueueHost host;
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

// The queue window over 200 queued journals, made once the journals are queued.
struct WindowOverQueue {
  WindowOverQueue()
      : reference("C:\\QSPOOL\\~QN00001.SJH"),
        // The row texts come from the program's resources through the program's own host.
        host("", GetModuleHandleA(nullptr), {}, {}),
        queue(&reference, controller, host) {
    queue.OnTimer();
    dialog = std::make_unique<CQueueDlg>(&queue, QueueWindowPrinter{"P", "LPT1"}, GetModuleHandleA(nullptr));
    if (!dialog->Create(kQueueDialogTemplate)) dialog.reset();
  }
  ~WindowOverQueue() {
    if (dialog && dialog->m_hWnd != nullptr) dialog->DestroyWindow();
  }
  CJournal reference;
  IdleController controller;
  ProgramQueueHost host;
  CJobQueue queue;
  std::unique_ptr<CQueueDlg> dialog;
};

void BM_WindowRefresh200Rows(benchmark::State& state) {
  queue_sandbox();
  WindowOverQueue window;
  if (!window.dialog || window.queue.GetCount() != kQueuedJobs) {
    state.SkipWithError("no window over 200 queued journals");
    return;
  }
  for (auto _ : state) window.dialog->RefreshList();
  if (window.dialog->list().GetItemCount() != kQueuedJobs) state.SkipWithError("the rows were not filled");
}
BENCHMARK(BM_WindowRefresh200Rows)->Unit(benchmark::kMicrosecond);

// Baseline: the same list view emptied and refilled with the rows' texts, read once beforehand.
void BM_BareListRefill200Rows(benchmark::State& state) {
  queue_sandbox();
  WindowOverQueue window;
  if (!window.dialog) {
    state.SkipWithError("no window");
    return;
  }
  window.dialog->RefreshList();
  CListCtrl& list = window.dialog->list();
  std::vector<std::array<std::string, 5>> rows;
  for (int row = 0; row < list.GetItemCount(); ++row) {
    std::array<std::string, 5> texts;
    for (int column = 0; column < 5; ++column) texts[column] = static_cast<LPCSTR>(list.GetItemText(row, column));
    rows.push_back(texts);
  }
  for (auto _ : state) {
    list.DeleteAllItems();
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
      const auto& texts = rows[static_cast<std::size_t>(row)];
      const int item = list.InsertItem(row, texts[0].c_str());
      for (int column = 1; column < 5; ++column) list.SetItemText(item, column, texts[column].c_str());
    }
  }
}
BENCHMARK(BM_BareListRefill200Rows)->Unit(benchmark::kMicrosecond);

// The heap 200 queued jobs hold with their window rows, per job, beside the journal's bytes.
void BM_MemoryPerQueuedJobWithRows(benchmark::State& state) {
  QueueSandbox& sandbox = queue_sandbox();
  std::size_t held = 0;
  for (auto _ : state) {
    const std::size_t before = jobkeep_bench::LiveHeapBytes();
    {
      WindowOverQueue window;
      if (!window.dialog) {
        state.SkipWithError("no window");
        break;
      }
      window.dialog->RefreshList();
      held = jobkeep_bench::LiveHeapBytes() - before;
    }
  }
  state.counters["bytes_per_job"] = static_cast<double>(held) / kQueuedJobs;
  state.counters["journal_bytes_per_job"] = static_cast<double>(sandbox.journal_bytes) / kQueuedJobs;
  state.counters["limit_bytes_per_job"] = 2.0 * static_cast<double>(sandbox.journal_bytes) / kQueuedJobs + 2048;
}
BENCHMARK(BM_MemoryPerQueuedJobWithRows)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
