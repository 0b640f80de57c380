// Whole jobs: ten sheets of drawfix's A4 720-dpi bench page, from StartJob
// to the last byte in LPT1:'s file (the platform spooler despools to a file
// of the machine root), beside replayhost's session printing the same sheets
// to a file; and three collated copies through page files beside one copy.
// The generator passes bands through as checksums (argument 0) or halftones
// them (argument 1). Each iteration runs the baseline and the jobs back to
// back, so their ratios see the same load, after one untimed print of each
// route.
//   BM_TenSheetJob: host_s (replayhost), job_s (pipe, one copy), copies3_s
//     (page files, three collated copies), job_over_host, copies3_over_one,
//     program_s (the same one-copy job through `jobkeep`, from its start as
//     the spooling side starts it to the last byte in LPT1:'s file) and
//     program_limit_s (job_s plus one dispatcher period)
//   BM_JobPeakResident: peak resident bytes of each route in a fresh process
//   BM_ProgramStartToFirstTick: `jobkeep` on a journal its spooling side has
//     aborted, from its start to the first tick, which finds the queue empty
//     and releases the per-port mutex;
//     baseline BM_ProgramStartOnMissingJournal, a start that ends at step 2
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench/job_bench.h"
#include "controller/job_controller.h"
#include "controller/replay_progress_export.h"
#include "journalfix.h"
#include "model_lookups.h"
#include "platform/exports.h"
#include "platform/machine_root.h"
#include "platform/processes.h"
#include "platform/spooler/spooler.h"
#include "platform/sync.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "replay_session.h"
#include "services.h"
#include "tests/lpt1_queue_program.h"

namespace jobkeep::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kSheets = 10;
constexpr const char* kSpoolFolder = "C:\\SPOOL";

// The controller's engine context; replayhost's session reports with its own.
int g_controller_context = 0;
ReplayProgressHost g_progress_host;

void UseJobMachine() {
  static std::unique_ptr<platform::testing::ScopedMachineRoot> root;
  if (!root) {
    root = std::make_unique<platform::testing::ScopedMachineRoot>();
    std::string error;
    if (!testing::SetUpDemoPrinterOnLpt1File(error, 720)) throw std::runtime_error(error);
    CreateDirectoryA(kSpoolFolder, nullptr);
  }
  platform::SetMachineRoot(root->path());
}

void SetGeneratorMode(bool halftone) {
  fs::create_directories(platform::StateFolder());
  std::ofstream(platform::StateFolder() / "cmdgen.ini", std::ios::trunc)
      << "[cmdgen]\nmode=" << (halftone ? "planes" : "checksums") << "\n";
}

fs::path SpoolHost() { return platform::DriveFolder('C') / "SPOOL"; }

// A ten-sheet job of the bench page: its names and each sheet's options.
journalfix::JobDescription BenchJobDescription(const std::string& name, int copies, bool collate, bool page_files) {
  journalfix::JobDescription job = testing::DemoLpt1Job(name, kSpoolFolder, kSheets);
  job.sample = "bench-page";
  for (auto& sheet : job.sheets) sheet.options = {{7, copies}, {8, collate ? 1 : 0}, {5, page_files ? 1 : 0}};
  return job;
}

// Writes the job's files; each sheet's properties are the 720-dpi model's
// default device mode printing colour as output type 1.
journalfix::JobDescription WriteBenchJob(journalfix::JobDescription job) {
  auto devmode = propkit::DefaultDevMode(propkit::CurrentServices(), "Demo Printer", "Demo Driver");
  if (!devmode) throw std::runtime_error("the demo model gives no device mode");
  devmode->set16(propkit::dm::AdjustMode, 1);
  job.devmode.emplace();
  std::memcpy(job.devmode->data(), devmode->data(), job.devmode->size());
  std::string error;
  if (!journalfix::WriteJob(job, SpoolHost(), error)) throw std::runtime_error(error);
  return job;
}
journalfix::JobDescription BenchJob(const std::string& name, int copies, bool collate, bool page_files) {
  return WriteBenchJob(BenchJobDescription(name, copies, collate, page_files));
}

std::string InSpool(const std::string& name) { return std::string(kSpoolFolder) + "\\" + name; }

constexpr DWORD kDispatcherPeriodMs = 2000;

// `jobkeep <journal>` started as the spooling side starts it.
class ProgramRun {
 public:
  explicit ProgramRun(const std::string& journal) {
    std::string line = "jobkeep " + journal;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info_))
      throw std::runtime_error("cannot start jobkeep");
  }
  ~ProgramRun() {
    if (WaitForSingleObject(info_.hProcess, 120000) != WAIT_OBJECT_0) {
      TerminateProcess(info_.hProcess, 1);
      WaitForSingleObject(info_.hProcess, INFINITE);
    }
    CloseHandle(info_.hProcess);
    CloseHandle(info_.hThread);
  }
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

 private:
  PROCESS_INFORMATION info_{};
};

// The baseline's job files, written once by the benchmarks and only read.
const journalfix::JobDescription& BaselineJob() {
  static const journalfix::JobDescription job = BenchJobDescription("~QB00001", 1, false, false);
  return job;
}
void WriteBaselineJob() {
  static const bool written = (BenchJob("~QB00001", 1, false, false), true);
  (void)written;
}

bool PrintWithReplayhost(std::string& error) {
  const journalfix::JobDescription& job = BaselineJob();
  replayhost::ReplaySession session;
  for (int sheet = 0; sheet < kSheets; ++sheet) {
    replayhost::Job print;
    print.printer = job.printer;
    print.object_file = InSpool(job.draw_object);
    print.pages = {InSpool(journalfix::DrawCommandName(job, sheet, 0))};
    print.sheet = InSpool(job.sheets[static_cast<std::size_t>(sheet)].properties);
    print.output_kind = sheet == 0 ? 3 : 4;  // the first sheet makes the file, the others append
    print.output_file = "C:\\OUT\\host.prn";
    if (!session.Print(print, error)) return false;
  }
  return true;
}

// One controller with the real engine and transport for a benchmark's runs.
class JobRunner {
 public:
  JobRunner() {
    spool_ = std::make_unique<CSpoolIoModule>();
    ReplayInitBlock init{sizeof(ReplayInitBlock), &g_controller_context, GetModuleHandleA(nullptr)};
    engine_ = std::make_unique<CReplayModule>(&init);
    if (!spool_->loaded() || !engine_->root()) throw std::runtime_error("cannot load pagepipe or replaycore");
    controller_ = std::make_unique<CJobController>("Demo Printer", "LPT1:", engine_.get(), spool_.get(),
                                                   [](std::string*) { return false; });
    g_progress_host = {&g_controller_context, controller_.get()};
  }
  ~JobRunner() {
    controller_->StartJob(nullptr);
    g_progress_host = {};
    controller_.reset();
    engine_->Release();
  }
  // Runs a written job from StartJob to the last byte despooled; false when it failed.
  bool Run(const journalfix::JobDescription& job, std::string& error) {
    const std::string journal = InSpool(job.journal_name);
    if (controller_->StartJob(journal.c_str()) != 1) return error = "StartJob failed", false;
    // A look every 5 ms: a tighter poll takes seconds of a halftoned job from
    // the pinned core the replay thread shares, and 5 ms is small beside jobs
    // of seconds.
    while (!controller_->IsFinished()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!platform::WaitForDespooling(600000)) return error = "despooling did not end", false;
    if (controller_->GetAbortCode() != 0) return error = "the job was aborted", false;
    // The queue would delete these next.
    fs::remove(SpoolHost() / job.journal_name);
    fs::remove(SpoolHost() / job.draw_object);
    return true;
  }

 private:
  std::unique_ptr<CSpoolIoModule> spool_;
  std::unique_ptr<CReplayModule> engine_;
  std::unique_ptr<CJobController> controller_;
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The program's start is measured before the job benchmarks run: they leave
// this process large, and each CreateProcess forks it, which would add the
// copy of its page tables to every start.

// A one-sheet journal the spooling side has aborted, named outside the
// queue's "~QN*.SJH": start-up takes it and runs every step, and the first
// tick finds the queue empty and closes the window.
journalfix::JobDescription AbortedJob(int run) {
  journalfix::JobDescription job = BenchJobDescription("~QA" + std::to_string(10000 + run), 1, false, false);
  job.sheets.resize(1);
  job.end = "Abort";
  return WriteBenchJob(job);
}

void BM_ProgramStartToFirstTick(benchmark::State& state) {
  UseJobMachine();
  int run = 0;
  for (auto _ : state) {
    const journalfix::JobDescription job = AbortedJob(run++);
    const auto start = std::chrono::steady_clock::now();
    ProgramRun program(InSpool(job.journal_name));
    // The first tick finds the queue empty and releases the per-port mutex
    // the start-up took, which closes it: the mutex exists, then is gone.
    // One look a millisecond: a tighter poll takes the pinned core from the
    // program it measures.
    bool held = false;
    bool ticked = false;
    while (!ticked && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
      HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, "QuarnQueuewrightLPT1");
      if (mutex != nullptr) CloseHandle(mutex);
      held = held || mutex != nullptr;
      ticked = held && mutex == nullptr;
      if (!ticked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    state.SetIterationTime(Seconds(start));
    if (!ticked) state.SkipWithError("the first tick never came");
  }
}
BENCHMARK(BM_ProgramStartToFirstTick)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Baseline: a start that ends at once (the journal is missing), to its exit.
void BM_ProgramStartOnMissingJournal(benchmark::State& state) {
  UseJobMachine();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    { ProgramRun program(InSpool("~QMISSNG.SJH")); }
    state.SetIterationTime(Seconds(start));
  }
}
BENCHMARK(BM_ProgramStartOnMissingJournal)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_TenSheetJob(benchmark::State& state) {
  UseJobMachine();
  SetGeneratorMode(state.range(0) != 0);
  WriteBaselineJob();
  JobRunner runner;
  // A first print pays for fresh memory and cold files; neither route's figure should.
  {
    std::string error;
    const journalfix::JobDescription warm = BenchJob("~QW00001", 1, false, false);
    if (!PrintWithReplayhost(error) || !runner.Run(warm, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  double host = 0, one = 0, three = 0, through_program = 0;
  double host_bytes = 0, one_bytes = 0, three_bytes = 0;
  const fs::path port = platform::DriveFolder('C') / "OUT" / "lpt1.prn";
  auto size_of = [](const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return error ? 0.0 : static_cast<double>(size);
  };
  int run = 0;
  for (auto _ : state) {
    std::string error;
    const journalfix::JobDescription pipe_job = BenchJob("~QJ" + std::to_string(10000 + run), 1, false, false);
    const journalfix::JobDescription copies_job = BenchJob("~QC" + std::to_string(10000 + run), 3, true, true);
    ++run;
    auto start = std::chrono::steady_clock::now();
    if (!PrintWithReplayhost(error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    host += Seconds(start);
    host_bytes = size_of(platform::DriveFolder('C') / "OUT" / "host.prn");
    fs::remove(port);
    start = std::chrono::steady_clock::now();
    if (!runner.Run(pipe_job, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    const double job = Seconds(start);
    one += job;
    one_bytes = size_of(port);
    fs::remove(port);
    start = std::chrono::steady_clock::now();
    if (!runner.Run(copies_job, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    three += Seconds(start);
    three_bytes = size_of(port);
    fs::remove(port);
    // The same one-copy job through the program. Its journal is named as the
    // spooling side names journals ("~QN*.SJH"): the queue looks for no other.
    const journalfix::JobDescription program_job = BenchJob("~QN" + std::to_string(10000 + run), 1, false, false);
    // The last byte's time is the port file's last write, read once the program has ended.
    const auto spooled = fs::file_time_type::clock::now();
    { ProgramRun program(InSpool(program_job.journal_name)); }
    platform::WaitForDespooling(600000);
    std::error_code written_error;
    const auto last_byte = fs::last_write_time(port, written_error);
    if (written_error || size_of(port) != one_bytes) {
      state.SkipWithError("the program's job did not reach LPT1: whole");
      break;
    }
    through_program += std::chrono::duration<double>(last_byte - spooled).count();
    state.SetIterationTime(job);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["host_s"] = host / n;
  state.counters["job_s"] = one / n;
  state.counters["copies3_s"] = three / n;
  state.counters["job_over_host"] = host > 0 ? one / host : 0;
  state.counters["copies3_over_one"] = one > 0 ? three / one : 0;
  state.counters["program_s"] = through_program / n;
  state.counters["program_limit_s"] = one / n + kDispatcherPeriodMs / 1000.0;
  // What reached the file of each run: the job's port bytes are the host's payloads.
  state.counters["host_bytes"] = host_bytes;
  state.counters["job_bytes"] = one_bytes;
  state.counters["copies3_bytes"] = three_bytes;
  state.SetLabel(state.range(0) ? "halftoned" : "pass-through");
}
BENCHMARK(BM_TenSheetJob)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TenSheetJob)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

bool PeakOf(const char* route, double& start, double& peak, std::string& error) {
  const auto run = platform::testing::RunProgram(fs::read_symlink("/proc/self/exe"), {"--job-peak", route});
  unsigned long long before = 0, highest = 0;
  if (run.exit_code != 0 || std::sscanf(run.output.c_str(), "%llu %llu", &before, &highest) != 2) {
    error = std::string("the ") + route + " child failed: " + run.output;
    return false;
  }
  start = static_cast<double>(before);
  peak = static_cast<double>(highest);
  return true;
}

void BM_JobPeakResident(benchmark::State& state) {
  UseJobMachine();
  SetGeneratorMode(true);
  WriteBaselineJob();
  double job_start = 0, job_peak = 0, host_start = 0, host_peak = 0;
  for (auto _ : state) {
    std::string error;
    BenchJob("~QP00001", 1, false, false);
    if (!PeakOf("replayhost", host_start, host_peak, error) || !PeakOf("controller", job_start, job_peak, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  state.counters["host_peak_MiB"] = host_peak / 1048576.0;
  state.counters["job_peak_MiB"] = job_peak / 1048576.0;
  state.counters["job_above_host_MiB"] = (job_peak - host_peak) / 1048576.0;
  state.counters["host_start_MiB"] = host_start / 1048576.0;
  state.counters["job_start_MiB"] = job_start / 1048576.0;
  state.counters["job_above_host_from_start_MiB"] = ((job_peak - job_start) - (host_peak - host_start)) / 1048576.0;
}
BENCHMARK(BM_JobPeakResident)->Unit(benchmark::kMillisecond)->Iterations(1);

std::uint64_t StatusField(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
  return 0;
}

}  // namespace

void* ControllerEngineContext() { return &g_controller_context; }
ReplayProgressHost& ControllerProgressHost() { return g_progress_host; }

int PrintPeakInChild(const char* route) {
  const std::string which = route;
  std::string error;
  bool ok = false;
  std::uint64_t start = 0;
  if (which == "replayhost") {
    start = StatusField("VmRSS");
    ok = PrintWithReplayhost(error);
  } else if (which == "controller") {
    // The parent wrote the job: writing it here would count drawfix's page in the peak.
    const journalfix::JobDescription job = BenchJobDescription("~QP00001", 1, false, false);
    start = StatusField("VmRSS");
    JobRunner runner;
    ok = runner.Run(job, error);
  } else {
    error = "unknown route " + which;
  }
  if (!ok) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("%llu %llu\n", static_cast<unsigned long long>(start),
              static_cast<unsigned long long>(StatusField("VmHWM")));
  return 0;
}

}  // namespace jobkeep::bench

namespace {

// The progress callback the engine finds as ordinal 100: the controller's
// context goes to the controller; replayhost's session is answered 1.
int SpoolerSetReplayProgress(void* context, const jobkeep::ProgressPair* copies, const jobkeep::ProgressPair* bands,
                             DWORD bytes) {
  if (context != &jobkeep::bench::g_controller_context) return 1;
  return jobkeep::ForwardReplayProgress(jobkeep::bench::g_progress_host, context, copies, bands, bytes);
}

}  // namespace

PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(100, SpoolerSetReplayProgress));
