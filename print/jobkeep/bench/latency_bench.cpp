// Latencies of the program on the real clock, through its own parts: the
// queue ticked on the queue window's pacing, the real controller, replay
// engine, printer-command generator, spool transport and platform spooler,
// LPT1: a file of the machine root. Another process acts, and the port file
// shows the effect.
//   BM_PickupLatency: from a child's first "EndSheet=" to LPT1:'s first byte;
//     baseline BM_PickupBareTickLoop, a bare loop on the same pacing that
//     reads the journal at every tick and notices the same line.
//   BM_PauseLatency/0 (the job-control mailbox, read at every tick) and /1
//     (item 201 of the progress channel, read every progress cycle) on a
//     halftoned job that streams bytes: from the moment the other process
//     issues the pause to the port's stop. The port has stopped once the
//     job is paused and the file has not grown for a window longer than the
//     despooler's own poll; the stop is its last growth, or the pause taking
//     hold when that comes later (the port may be waiting for the next band
//     when the pause lands). Counters: port_stop, paused (the controller
//     seen paused), gap_before (the longest pause in growth before the
//     pause was issued). Baseline BM_BareLoopNoticesAnotherProcess/2000 and
//     /500, a bare loop of the dispatcher's or the progress cycle's period
//     that notices a file another process makes.
// Times are steady-clock readings (the system's monotonic clock), comparable
// between processes. Each benchmark reports the median of its runs in ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/job_bench.h"
#include "controller/job_controller.h"
#include "journalfix.h"
#include "platform/machine_root.h"
#include "platform/modules.h"
#include "platform/path_mapping.h"
#include "platform/spooler/spooler.h"
#include "platform/testing/child_process.h"
#include "queue/job_queue.h"
#include "tests/lpt1_queue_program.h"
#include "window/queue_tick_pacing.h"

namespace jobkeep::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kLatencySpool = "C:\\SPOOL";
// The port counts as stopped after this long without growth: five times the
// despooler's own look at its job (50 ms), so a despooler between two looks
// is never taken for a stopped port. The window is not part of the latency.
constexpr auto kStoppedWindow = std::chrono::milliseconds(250);
// No wait of these benchmarks lasts longer.
constexpr auto kLongestWait = std::chrono::seconds(30);

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}
Clock::time_point FromNs(std::int64_t ns) { return Clock::time_point(std::chrono::nanoseconds(ns)); }
double MsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

fs::path HostOf(const std::string& windows_path) {
  return platform::HostPathFromWindowsPath(windows_path, true).value_or(fs::path());
}
std::uintmax_t FileBytes(const fs::path& file) {
  std::error_code error;
  const auto size = fs::file_size(file, error);
  return error ? 0 : size;
}

// A steady-clock reading another process left in FILE; 0 when there is none.
std::int64_t ReadStamp(const fs::path& file) {
  std::ifstream in(file);
  std::int64_t ns = 0;
  return (in >> ns) ? ns : 0;
}
bool WriteStamp(const std::string& file, std::int64_t ns) { return static_cast<bool>(std::ofstream(file) << ns); }

// Polls every 0.5 ms until `condition` holds, for at most kLongestWait.
bool WaitUntil(const std::function<bool()>& condition) {
  const auto deadline = Clock::now() + kLongestWait;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return true;
}

// A moment within the timer's rhythm that differs from run to run.
std::chrono::milliseconds SpreadDelay(int run, int span_ms) {
  return std::chrono::milliseconds(200 + (run * 761) % span_ms);
}

// Another process, as the spooling side: JOURNAL TEXT STAMP. Appends TEXT
// and leaves the moment it began writing in STAMP.
INKHOST_CHILD_MAIN(latency_append_to_journal) {
  if (args.size() != 3) return 2;
  const std::int64_t began = NowNs();
  if (!journalfix::AppendLines(args[0], args[1])) return 1;
  return WriteStamp(args[2], began) ? 0 : 1;
}

using LatencyMailboxPost = DWORD (*)(LPCSTR printer, WORD command, WORD index);

// Another process posts to the job-control mailbox: PRINTER COMMAND INDEX
// STAMP, the moment of the post in STAMP.
INKHOST_CHILD_MAIN(latency_post_control) {
  if (args.size() != 4) return 2;
  HMODULE library = LoadLibraryA("jobmailbox.DLL");
  FARPROC entry = library != nullptr ? GetProcAddress(library, MAKEINTRESOURCEA(2)) : nullptr;
  auto post = entry != nullptr ? platform::EntryAs<LatencyMailboxPost>(entry) : nullptr;
  if (post == nullptr) return 3;
  const std::int64_t posted = NowNs();
  if (post(args[0].c_str(), static_cast<WORD>(std::stoi(args[1])), static_cast<WORD>(std::stoi(args[2]))) != 0)
    return 1;
  return WriteStamp(args[3], posted) ? 0 : 1;
}

// Another process makes FILE, with the moment it did so in it.
INKHOST_CHILD_MAIN(latency_make_marker) {
  if (args.size() != 1) return 2;
  return WriteStamp(args[0], NowNs()) ? 0 : 1;
}

// A fresh machine root with the demo printer on LPT1: and the spool folder;
// the generator halftones when asked. Everything goes with the object.
class LatencyMachine {
 public:
  explicit LatencyMachine(bool halftone) {
    ok_ = testing::SetUpDemoPrinterOnLpt1File(error_);
    if (ok_ && !CreateDirectoryA(kLatencySpool, nullptr)) ok_ = false, error_ = "cannot make the spool folder";
    fs::create_directories(platform::StateFolder());
    std::ofstream(platform::StateFolder() / "cmdgen.ini", std::ios::trunc)
        << "[cmdgen]\nmode=" << (halftone ? "planes" : "checksums") << "\n";
    if (auto devmode = testing::DemoDevModeBytes()) devmode_ = *devmode;
    else if (ok_) ok_ = false, error_ = "the demo model gives no device mode";
  }
  ~LatencyMachine() { platform::WaitForDespooling(20000); }
  LatencyMachine(const LatencyMachine&) = delete;
  LatencyMachine& operator=(const LatencyMachine&) = delete;

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  fs::path Stamp(const std::string& name) const { return root_.path() / (name + ".stamp"); }

  // Writes job `run` of `sheets` sheets of the `sample` page, each printed
  // `copies` times; its journal holds them all and the end when `complete`,
  // else the first sheet up to its "EndSheet=".
  journalfix::JobDescription WriteJob(int run, int sheets, bool complete, const char* sample = "demo", int copies = 1) {
    journalfix::JobDescription job = testing::DemoLpt1Job("~QN" + std::to_string(10000 + run), kLatencySpool, sheets);
    job.sample = sample;
    for (auto& sheet : job.sheets)
      for (auto& option : sheet.options)
        if (option.id == 7) option.value = copies;
    job.devmode = devmode_;
    job.end = "";
    if (!journalfix::WriteJob(job, HostOf(kLatencySpool), error_)) ok_ = false;
    std::ofstream(HostOf(Journal(job)), std::ios::binary | std::ios::trunc)
        << testing::DemoJournalText(job, complete ? sheets : 0, complete);
    return job;
  }
  static std::string Journal(const journalfix::JobDescription& job) {
    return std::string(kLatencySpool) + "\\" + job.journal_name;
  }
  // Removes what a job left in the spool folder.
  static void EmptySpool() {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(HostOf(kLatencySpool), error)) fs::remove(entry.path(), error);
  }

 private:
  platform::testing::ScopedMachineRoot root_;
  bool ok_ = false;
  std::string error_;
  propfix::DevModeBytes devmode_{};
};

// The queue window's timer as a thread: ticks the queue on its pacing until
// destroyed. Waits in 1 ms steps so it stops at once.
class TickThread {
 public:
  explicit TickThread(CJobQueue& queue) : queue_(queue), thread_([this] { Run(); }) {}
  ~TickThread() {
    stop_ = true;
    thread_.join();
  }
  TickThread(const TickThread&) = delete;
  TickThread& operator=(const TickThread&) = delete;

 private:
  void Run() {
    QueueTickPacing pacing;
    while (!stop_) {
      const DWORD result = queue_.OnTimer();
      const auto next = Clock::now() + std::chrono::milliseconds(pacing.Next((result & kTickAtOnce) != 0));
      while (!stop_ && Clock::now() < next) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  CJobQueue& queue_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Follows LPT1:'s file every 0.5 ms from the size it has now, keeping each
// moment it grew, and whether the controller was paused, until destroyed.
class PortWatch {
 public:
  explicit PortWatch(CJobController& controller)
      : controller_(controller),
        file_(HostOf(testing::kLpt1PortFile)),
        bytes_(FileBytes(file_)),
        thread_([this] { Run(); }) {}
  ~PortWatch() {
    stop_ = true;
    thread_.join();
  }
  PortWatch(const PortWatch&) = delete;
  PortWatch& operator=(const PortWatch&) = delete;

  std::uintmax_t bytes() const { return bytes_; }
  // The last moment the file grew; epoch when it never did.
  Clock::time_point last_growth() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_growth_;
  }
  // The first moment the file grew beyond `bytes`; epoch when it has not.
  Clock::time_point first_growth_beyond(std::uintmax_t bytes) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [at, size] : growth_)
      if (size > bytes) return at;
    return {};
  }
  // The longest time without growth between `from` and `to` (from its last growth before `to`).
  std::chrono::milliseconds longest_gap(Clock::time_point from, Clock::time_point to) const {
    std::lock_guard<std::mutex> lock(mutex_);
    Clock::time_point previous{};
    Clock::duration longest{};
    for (const auto& growth : growth_) {
      if (growth.first < from || growth.first > to) continue;
      if (previous != Clock::time_point{}) longest = std::max(longest, growth.first - previous);
      previous = growth.first;
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(longest);
  }
  // The first moment the controller was seen paused after `from`; epoch when not yet.
  Clock::time_point paused_since(Clock::time_point from) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return paused_ > from ? paused_ : Clock::time_point{};
  }
  // True once the controller is paused and the file has not grown for kStoppedWindow.
  bool stopped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return paused_ != Clock::time_point{} && Clock::now() - last_growth_ > kStoppedWindow;
  }

 private:
  void Run() {
    while (!stop_) {
      const std::uintmax_t size = FileBytes(file_);
      const bool paused = (controller_.GetFlags() & kStatePaused) != 0;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto now = Clock::now();
        if (size > bytes_) {
          bytes_ = size;
          last_growth_ = now;
          growth_.emplace_back(now, size);
        }
        if (!paused) paused_ = {};
        else if (paused_ == Clock::time_point{}) paused_ = now;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }

  CJobController& controller_;
  const fs::path file_;
  mutable std::mutex mutex_;
  std::atomic<std::uintmax_t> bytes_{0};
  Clock::time_point last_growth_{};
  Clock::time_point paused_{};
  std::vector<std::pair<Clock::time_point, std::uintmax_t>> growth_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The median of the samples as the benchmark's counter `name`, with the
// largest beside it.
void ReportMedian(benchmark::State& state, const char* name, std::vector<double> samples) {
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  state.counters[std::string(name) + "_median_ms"] = samples[samples.size() / 2];
  state.counters[std::string(name) + "_max_ms"] = samples.back();
}

std::string FirstSheetEndAndDocumentEnd(const journalfix::JobDescription& job) {
  const std::string lines = journalfix::SheetLines(job, 0);
  return lines.substr(lines.rfind("EndSheet=")) + journalfix::EndLine("End");
}

void BM_PickupLatency(benchmark::State& state) {
  LatencyMachine machine(false);
  testing::Lpt1QueueProgram program(ControllerEngineContext(), ControllerProgressHost());
  if (!machine.ok() || !program.loaded()) {
    state.SkipWithError(machine.ok() ? "cannot load the engine or the transport" : machine.error().c_str());
    return;
  }
  std::vector<double> samples;
  int run = 0;
  for (auto _ : state) {
    const journalfix::JobDescription job = machine.WriteJob(++run, 1, false);
    const std::string journal = LatencyMachine::Journal(job);
    program.Start(journal);
    std::string failure;
    {
      PortWatch port(program.controller());
      TickThread ticks(program.queue());
      const std::uintmax_t before = port.bytes();
      std::this_thread::sleep_for(SpreadDelay(run, 1800));
      const fs::path stamp = machine.Stamp("pickup" + std::to_string(run));
      const std::vector<std::string> args{HostOf(journal).string(), FirstSheetEndAndDocumentEnd(job), stamp.string()};
      platform::testing::ChildProcess child("latency_append_to_journal", args);
      int exit_code = -1;
      if (!child.WaitFor(10000, exit_code) || exit_code != 0) failure = "the appending process failed";
      else if (!WaitUntil([&] { return port.bytes() > before; })) failure = "the port got no byte";
      else {
        samples.push_back(MsBetween(FromNs(ReadStamp(stamp)), port.first_growth_beyond(before)));
        state.SetIterationTime(samples.back() / 1000.0);
      }
      if (failure.empty() && !WaitUntil([&] { return program.controller().IsFinished() != 0; }))
        failure = "the job did not end";
    }
    program.End();
    platform::WaitForDespooling(20000);
    LatencyMachine::EmptySpool();
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      break;
    }
  }
  ReportMedian(state, "pickup", samples);
}
BENCHMARK(BM_PickupLatency)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

void BM_PickupBareTickLoop(benchmark::State& state) {
  LatencyMachine machine(false);
  if (!machine.ok()) {
    state.SkipWithError(machine.error().c_str());
    return;
  }
  std::vector<double> samples;
  int run = 0;
  for (auto _ : state) {
    const journalfix::JobDescription job = machine.WriteJob(++run, 1, false);
    const fs::path journal = HostOf(LatencyMachine::Journal(job));
    std::atomic<std::int64_t> noticed{0};
    std::atomic<bool> stop{false};
    std::thread ticker([&] {
      QueueTickPacing pacing;
      while (!stop) {
        std::ifstream in(journal, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const bool ended = text.str().find("EndSheet=") != std::string::npos;
        if (ended && noticed == 0) noticed = NowNs();
        const auto next = Clock::now() + std::chrono::milliseconds(pacing.Next(!ended));
        while (!stop && Clock::now() < next) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    std::this_thread::sleep_for(SpreadDelay(run, 1800));
    const fs::path stamp = machine.Stamp("bare" + std::to_string(run));
    platform::testing::ChildProcess child("latency_append_to_journal",
                                          {journal.string(), FirstSheetEndAndDocumentEnd(job), stamp.string()});
    int exit_code = -1;
    const bool appended = child.WaitFor(10000, exit_code) && exit_code == 0;
    const bool seen = appended && WaitUntil([&] { return noticed != 0; });
    stop = true;
    ticker.join();
    LatencyMachine::EmptySpool();
    if (!seen) {
      state.SkipWithError("the bare loop never saw the line");
      break;
    }
    samples.push_back(MsBetween(FromNs(ReadStamp(stamp)), FromNs(noticed)));
    state.SetIterationTime(samples.back() / 1000.0);
  }
  ReportMedian(state, "pickup", samples);
}
BENCHMARK(BM_PickupBareTickLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

// Pauses (true) or resumes the running job from another process; the moment
// the other process issued it.
using SteerRoad = std::function<Clock::time_point(bool pause, LatencyMachine& machine, int run, DWORD job_id)>;

Clock::time_point SteerThroughMailbox(bool pause, LatencyMachine& machine, int run, DWORD) {
  const fs::path stamp = machine.Stamp("mailbox" + std::to_string(run) + (pause ? "p" : "r"));
  platform::testing::ChildProcess post("latency_post_control",
                                       {"Demo Printer", pause ? "3" : "4", std::to_string(0xFFFF), stamp.string()});
  int exit_code = -1;
  return post.WaitFor(10000, exit_code) && exit_code == 0 ? FromNs(ReadStamp(stamp)) : Clock::time_point{};
}

// Another process runs the progress program: STAMP EXPECT ARGS...; succeeds
// when the program did and its output holds EXPECT, and leaves the moment it
// started the program in STAMP. The parent waits for it with a time-out, so
// a progress program that never ends cannot hold the benchmark.
INKHOST_CHILD_MAIN(latency_run_progview) {
  if (args.size() < 3) return 2;
  const std::int64_t started = NowNs();
  const auto run = platform::testing::RunProgram(platform::testing::ModuleBuildFolder() / "progview",
                                                 std::vector<std::string>(args.begin() + 2, args.end()));
  if (run.exit_code != 0 || run.output.find(args[1]) == std::string::npos) return 1;
  return WriteStamp(args[0], started) ? 0 : 1;
}

// The moment the progress program started; epoch when it failed.
Clock::time_point RunProgressProgram(const fs::path& stamp, const std::string& expect,
                                     const std::vector<std::string>& args) {
  std::vector<std::string> child_args{stamp.string(), expect};
  child_args.insert(child_args.end(), args.begin(), args.end());
  platform::testing::ChildProcess child("latency_run_progview", child_args);
  int exit_code = -1;
  return child.WaitFor(10000, exit_code) && exit_code == 0 ? FromNs(ReadStamp(stamp)) : Clock::time_point{};
}

// `progview command` writes item 201; the moment is its start, so its
// start-up counts against the program.
Clock::time_point SteerThroughItem201(bool pause, LatencyMachine& machine, int run, DWORD job_id) {
  return RunProgressProgram(machine.Stamp("item201" + std::to_string(run) + (pause ? "p" : "r")), "",
                            {"command", "Demo Printer", "LPT1:", std::to_string(job_id), pause ? "pause" : "resume"});
}

bool ProgressReaderSeesJob(LatencyMachine& machine, DWORD job_id) {
  return RunProgressProgram(machine.Stamp("items"), "job " + std::to_string(job_id) + "\n",
                            {"items", "Demo Printer", "LPT1:"}) != Clock::time_point{};
}

// One pause and resume of a printing job; empty on success, else what failed.
std::string MeasurePause(const SteerRoad& steer, LatencyMachine& machine, testing::Lpt1QueueProgram& program,
                         PortWatch& port, int run, std::vector<double>& stop_ms, std::vector<double>& paused_ms,
                         std::vector<double>& gap_ms) {
  CJobController& controller = program.controller();
  const DWORD job_id = controller.GetProgressJobId();
  // The port is busy before the pause: it grew within the last window.
  const auto busy_since = Clock::now();
  std::this_thread::sleep_for(SpreadDelay(run, 1000));
  if (controller.IsFinished())
    return "the job ended (code " + std::to_string(controller.GetAbortCode()) + ") before the pause after " +
           std::to_string(port.bytes()) + " bytes: give it more sheets";
  const auto issued = steer(true, machine, run, job_id);
  if (issued == Clock::time_point{}) return "the pausing process failed";
  if (!WaitUntil([&] { return port.stopped(); })) return "the port did not stop";
  if (controller.IsFinished()) return "the job ended instead of pausing";
  // The port has stopped once its last byte has come and the job is held:
  // a pause that lands while the port waits for the next band stops it when
  // it acts, not at the last byte before it.
  const auto paused = port.paused_since(issued);
  stop_ms.push_back(MsBetween(issued, std::max(port.last_growth(), paused)));
  paused_ms.push_back(MsBetween(issued, paused));
  gap_ms.push_back(static_cast<double>(port.longest_gap(busy_since, issued).count()));
  const std::uintmax_t paused_bytes = port.bytes();
  if (steer(false, machine, run, job_id) == Clock::time_point{}) return "the resuming process failed";
  if (!WaitUntil([&] { return port.bytes() > paused_bytes || controller.IsFinished(); }))
    return "the port did not resume";
  return {};
}

void BM_PauseLatency(benchmark::State& state) {
  const bool item201 = state.range(0) != 0;
  const SteerRoad steer = item201 ? SteerRoad(SteerThroughItem201) : SteerRoad(SteerThroughMailbox);
  LatencyMachine machine(true);
  testing::Lpt1QueueProgram program(ControllerEngineContext(), ControllerProgressHost());
  if (!machine.ok() || !program.loaded()) {
    state.SkipWithError(machine.ok() ? "cannot load the engine or the transport" : machine.error().c_str());
    return;
  }
  const journalfix::JobDescription job = machine.WriteJob(1, static_cast<int>(state.range(1)), true, "bench-page", 20);
  program.Start(LatencyMachine::Journal(job));
  std::vector<double> stop_ms, paused_ms, gap_ms;
  std::string failure;
  {
    PortWatch port(program.controller());
    TickThread ticks(program.queue());
    CJobController& controller = program.controller();
    if (!WaitUntil([&] { return port.bytes() > 0 && controller.GetProgressJobId() != 0; }))
      failure = "the job did not start";
    else if (item201 && !WaitUntil([&] { return ProgressReaderSeesJob(machine, controller.GetProgressJobId()); }))
      failure = "no progress reader sees the job";
    int run = 0;
    for (auto _ : state) {
      if (!failure.empty()) break;
      failure = MeasurePause(steer, machine, program, port, ++run, stop_ms, paused_ms, gap_ms);
      if (failure.empty()) state.SetIterationTime(stop_ms.back() / 1000.0);
    }
  }
  program.End();
  platform::WaitForDespooling(20000);
  LatencyMachine::EmptySpool();
  if (!failure.empty()) state.SkipWithError(failure.c_str());
  ReportMedian(state, "port_stop", stop_ms);
  ReportMedian(state, "paused", paused_ms);
  ReportMedian(state, "gap_before", gap_ms);
  state.SetLabel(item201 ? "item 201" : "mailbox");
}
BENCHMARK(BM_PauseLatency)->Args({0, 20})->Args({1, 20})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BareLoopNoticesAnotherProcess(benchmark::State& state) {
  const auto period = std::chrono::milliseconds(state.range(0));
  LatencyMachine machine(false);
  std::vector<double> samples;
  int run = 0;
  for (auto _ : state) {
    const fs::path marker = machine.Stamp("marker" + std::to_string(++run));
    std::atomic<std::int64_t> noticed{0};
    std::atomic<bool> stop{false};
    std::thread ticker([&] {
      while (!stop) {
        if (noticed == 0 && fs::exists(marker)) noticed = NowNs();
        const auto next = Clock::now() + period;
        while (!stop && Clock::now() < next) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    std::this_thread::sleep_for(SpreadDelay(run, 1000));
    platform::testing::ChildProcess child("latency_make_marker", {marker.string()});
    int exit_code = -1;
    const bool made = child.WaitFor(10000, exit_code) && exit_code == 0;
    const bool seen = made && WaitUntil([&] { return noticed != 0; });
    stop = true;
    ticker.join();
    if (!seen) {
      state.SkipWithError("the bare loop never saw the file");
      break;
    }
    samples.push_back(MsBetween(FromNs(ReadStamp(marker)), FromNs(noticed)));
    state.SetIterationTime(samples.back() / 1000.0);
  }
  ReportMedian(state, "noticed", samples);
}
BENCHMARK(BM_BareLoopNoticesAnotherProcess)
    ->Arg(2000)
    ->Arg(500)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
}  // namespace jobkeep::bench
