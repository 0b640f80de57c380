// Pickup latency on the real clock, through the program's own parts: the
// queue ticked as the queue window's timer paces it, the real controller,
// replay engine, printer-command generator, transport and spooler, LPT1: a
// file; from another process's first "EndSheet=" to LPT1:'s first byte,
// beside a bare loop with the same tick pacing reacting to the same moment.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controller/job_controller.h"
#include "demo_machine.h"
#include "journalfix.h"
#include "model_lookups.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/machine_root.h"
#include "platform/path_mapping.h"
#include "platform/spooler/spooler.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "propfix.h"
#include "queue/job_queue.h"
#include "services.h"
#include "window/queue_tick_pacing.h"

namespace {

using namespace jobkeep;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char* kSpoolFolder = "C:\\SPOOL";
constexpr const char* kPortFile = "C:\\OUT\\lpt1.prn";

fs::path HostPath(const std::string& windows_path) {
  return platform::HostPathFromWindowsPath(windows_path, true).value_or(fs::path());
}

std::uintmax_t PortBytes() {
  std::error_code error;
  const auto size = fs::file_size(HostPath(kPortFile), error);
  return error ? 0 : size;
}

fs::path SelfProgram() { return fs::read_symlink("/proc/self/exe"); }

// The demo printer on LPT1: in a fresh machine root.
struct LatencyMachine {
  LatencyMachine() {
    platform::testing::InstallBuiltModules();
    demomachine::DemoMachine machine;
    machine.port = "LPT1:";
    std::string error;
    demomachine::Install(machine, error);
    CreateDirectoryA(kSpoolFolder, nullptr);
    CreateDirectoryA("C:\\OUT", nullptr);
    platform::SetSpoolerPort("LPT1:", kPortFile);
    auto devmode = propkit::DefaultDevMode(propkit::CurrentServices(), "Demo Printer", "Demo Driver");
    if (devmode) std::copy_n(devmode->data(), devmode_.size(), devmode_.begin());
    spool = std::make_unique<CSpoolIoModule>();
    ReplayInitBlock init{sizeof(ReplayInitBlock), &host_context, GetModuleHandleA(nullptr)};
    engine = std::make_unique<CReplayModule>(&init);
  }
  ~LatencyMachine() {
    engine->Release();
    platform::WaitForDespooling(20000);
  }

  // Job `number` of `sheets` demo pages asking for progress; its journal
  // holds them all when `complete`, else the first sheet without its end.
  std::string WriteJob(int number, int sheets, bool complete) {
    journalfix::JobDescription job;
    job.journal_name = "~QN" + std::to_string(10000 + number) + ".SJH";
    job.draw_object = "~QN" + std::to_string(10000 + number) + ".SJO";
    job.spool_path = kSpoolFolder;
    job.printer = "Demo Printer";
    job.port = "LPT1:";
    job.sample = "demo";
    job.devmode = devmode_;
    job.end = "";
    job.sheets.clear();
    for (int i = 0; i < sheets; ++i) {
      journalfix::SheetDescription sheet;
      sheet.properties = journalfix::PropertiesName(job, i);
      sheet.options = {{7, 1}, {10, 1}};
      job.sheets.push_back(sheet);
    }
    journalfix::WriteJob(job, HostPath(kSpoolFolder));
    std::string text = journalfix::JournalHead(job);
    for (int i = 0; i < sheets; ++i) text += journalfix::SheetLines(job, i);
    if (!complete) text = text.substr(0, text.find("EndSheet="));
    const std::string journal = std::string(kSpoolFolder) + "\\" + job.journal_name;
    std::ofstream(HostPath(journal), std::ios::binary | std::ios::trunc) << text;
    return journal;
  }

  platform::testing::ScopedMachineRoot root;
  int host_context = 0;
  propfix::DevModeBytes devmode_{};
  std::unique_ptr<CSpoolIoModule> spool;
  std::unique_ptr<CReplayModule> engine;
};

// The machine of the running benchmark: each builds its own and takes it down
// before the program's end.
LatencyMachine* current_machine = nullptr;
LatencyMachine& Machine() { return *current_machine; }

class MachineScope {
 public:
  MachineScope() : machine_(std::make_unique<LatencyMachine>()) { current_machine = machine_.get(); }
  ~MachineScope() {
    machine_.reset();
    current_machine = nullptr;
  }

 private:
  std::unique_ptr<LatencyMachine> machine_;
};

// The program around one job: a controller, the queue over the spool folder,
// and the queue window's timer as a thread ticking it with the window's pacing.
class TickedProgram {
 public:
  explicit TickedProgram(const std::string& journal)
      : controller_("Demo Printer", "LPT1:", Machine().engine.get(), Machine().spool.get(),
                    [](std::string*) { return false; }),
        adapter_(controller_),
        host_("Demo Printer", GetModuleHandleA(nullptr), LibrarySpoolIoSource(), [] {}),
        reference_(journal.c_str()),
        queue_(&reference_, adapter_, host_),
        ticker_([this] { Tick(); }) {}
  ~TickedProgram() {
    controller_.Abort(3, 0x8000);
    stop_ = true;
    ticker_.join();
    for (int i = 0; i < 2000 && !controller_.IsFinished(); ++i) Sleep(5);
    controller_.StartJob(nullptr);
    // Whatever the job left in the spool folder goes with it.
    for (const auto& entry : fs::directory_iterator(HostPath(kSpoolFolder))) fs::remove(entry.path());
    platform::WaitForDespooling(20000);
  }
  CJobController& controller() { return controller_; }

 private:
  void Tick() {
    QueueTickPacing pacing;
    while (!stop_) {
      const DWORD result = queue_.OnTimer();
      const auto next = Clock::now() + std::chrono::milliseconds(pacing.Next((result & kTickAtOnce) != 0));
      while (!stop_ && Clock::now() < next) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  CJobController controller_;
  JobControllerForQueue adapter_;
  ProgramQueueHost host_;
  CJournal reference_;
  CJobQueue queue_;
  std::atomic<bool> stop_{false};
  std::thread ticker_;
};

// Polls until `condition` or 30 s; the moment it held.
template <typename Condition>
Clock::time_point PollUntil(Condition condition) {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (!condition() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::microseconds(500));
  return Clock::now();
}

void RunProgramOrFail(benchmark::State& state, const fs::path& program, const std::vector<std::string>& args) {
  const auto run = platform::testing::RunProgram(program, args);
  if (run.exit_code != 0) state.SkipWithError(("a helper process failed: " + run.output).c_str());
}

int next_job = 0;

void BM_PickupLatency(benchmark::State& state) {
  MachineScope machine;
  for (auto _ : state) {
    const std::uintmax_t before = PortBytes();
    const std::string journal = Machine().WriteJob(++next_job, 1, false);
    TickedProgram program(journal);
    // A random moment within the timer's rhythm.
    std::this_thread::sleep_for(std::chrono::milliseconds(300 + (next_job * 137) % 1700));
    const auto ended = Clock::now();
    RunProgramOrFail(state, SelfProgram(), {"--append", HostPath(journal).string(), "EndSheet=\nEndDocument=End\n"});
    const auto first_byte = PollUntil([&] { return PortBytes() > before; });
    state.SetIterationTime(std::chrono::duration<double>(first_byte - ended).count());
    PollUntil([&] { return program.controller().IsPrintingDone() != 0; });
  }
}
BENCHMARK(BM_PickupLatency)->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

// Baseline: a bare loop on the same pacing notices a flag set by another thread.
void BM_PickupLatencyBareTickLoop(benchmark::State& state) {
  for (auto _ : state) {
    std::atomic<bool> flag{false};
    std::atomic<bool> stop{false};
    Clock::time_point noticed{};
    std::thread ticker([&] {
      QueueTickPacing pacing;
      while (!stop) {
        if (flag && noticed == Clock::time_point{}) noticed = Clock::now();
        const bool waiting = !flag;  // a journal without a complete sheet asks for an immediate tick
        const auto next = Clock::now() + std::chrono::milliseconds(pacing.Next(waiting));
        while (!stop && Clock::now() < next) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300 + (++next_job * 137) % 1700));
    const auto set = Clock::now();
    flag = true;
    PollUntil([&] { return noticed != Clock::time_point{}; });
    stop = true;
    ticker.join();
    state.SetIterationTime(std::chrono::duration<double>(noticed - set).count());
  }
}
BENCHMARK(BM_PickupLatencyBareTickLoop)->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

}  // namespace

namespace jobkeep::bench {

// `--append FILE TEXT`: the spooling side's write, as another process.
int RunLatencyHelper(int argc, char** argv) {
  if (argc == 4) return journalfix::AppendLines(argv[2], argv[3]) ? 0 : 1;
  return 2;
}

}  // namespace jobkeep::bench
