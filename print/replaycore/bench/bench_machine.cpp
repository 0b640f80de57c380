/*
 * Builds a temporary machine once per process, prints recorded jobs on it and measures their time
 * and memory. PrintOnce clears the shared copy times and runs a session; the progress callback
 * exported at the end fills them in while the print runs, under one mutex. UseBenchMachine has to
 * come before a print in the benchmark process, since it writes the job files and sheets that
 * BenchJob's paths name. Peak memory is taken from a child process that reports two numbers on its
 * output.
 */
#include "bench/bench_machine.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "bindings/spm_progress.h"
#include "demo_machine.h"
#include "drawfix/samples.h"
#include "platform/exports.h"
#include "platform/machine_root.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"

namespace replaycore::bench {
namespace {

namespace fs = std::filesystem;

// Guards `g_times` between PrintOnce, which resets it, and the progress callback, which fills it.
std::mutex g_times_lock;
CopyTimes g_times;

void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void WriteJob(const std::string& name, const drawfix::RecordedJob& job) {
  const fs::path folder = platform::DriveFolder('C') / "bench";
  fs::create_directories(folder);
  WriteBytes(folder / (name + ".drawcmd"), job.page);
  WriteBytes(folder / (name + ".drawobj"), job.objects);
}

std::uint64_t StatusField(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  // A line such as "VmRSS:  1234 kB" matches by its prefix; stoull skips the blanks and stops at
  // the unit, and 1234 * 1024 gives 1263616 bytes. An absent field gives 0.
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
  return 0;
}

}  // namespace

void UseBenchMachine() {
  static std::unique_ptr<platform::testing::ScopedMachineRoot> root;
  if (!root) {
    root = std::make_unique<platform::testing::ScopedMachineRoot>();
    platform::testing::InstallBuiltModules();
    demomachine::DemoMachine machine;
    // Has to precede Install, which receives the model with these resolutions.
    for (auto& resolution : machine.model.resolutions) resolution.xdpi = resolution.ydpi = 720;
    std::string error;
    if (!demomachine::Install(machine, error)) throw std::runtime_error(error);
    // Adjustment mode 1 prints colour as type 1; 0 is type 257 without
    // enhancement and 2 type 257 with it.
    const struct {
      const char* name;
      std::vector<demomachine::DevModeEdit> edits;
    } sheets[] = {{"type1.prp", {{398, 1}}}, {"photo-off.prp", {}}, {"photo-on.prp", {{398, 2}}}};
    for (const auto& sheet : sheets)
      if (demomachine::WriteSheet(machine, sheet.name, sheet.edits, error).empty()) throw std::runtime_error(error);
    WriteJob("bench-page", drawfix::BenchPageJob());
    WriteJob("photo-page", drawfix::PhotoBenchPageJob());
  }
  platform::SetMachineRoot(root->path());
}

replayhost::Job BenchJob(const std::string& name, const std::string& sheet) {
  replayhost::Job job;
  job.printer = "Demo Printer";
  job.object_file = "C:\\bench\\" + name + ".drawobj";
  job.pages = {"C:\\bench\\" + name + ".drawcmd"};
  job.sheet = "C:\\WINDOWS\\" + sheet;
  job.output_kind = 3;
  job.output_file = "C:\\bench\\out.prn";
  return job;
}

void SetGeneratorMode(bool halftone) {
  fs::create_directories(platform::StateFolder());
  // The temporary stream closes at the end of the statement, so the settings are written out
  // before the function returns.
  std::ofstream(platform::StateFolder() / "cmdgen.ini", std::ios::trunc)
      << "[cmdgen]\nmode=" << (halftone ? "planes" : "checksums") << "\n";
}

bool PrintOnce(const replayhost::Job& job, std::string& error) {
  {
    // The lock is released before printing: the callback takes the same mutex, and holding it
    // across Print would block the reports.
    std::lock_guard lock(g_times_lock);
    g_times = CopyTimes{};
  }
  replayhost::ReplaySession session;
  return session.Print(job, error);
}

// Returns the shared object without locking, so read it only after PrintOnce has returned; the
// next print clears it.
const CopyTimes& LastCopyTimes() { return g_times; }

std::uint64_t ResidentBytes() { return StatusField("VmRSS"); }
std::uint64_t PeakResidentBytes() { return StatusField("VmHWM"); }
bool PeakOfPrintInChild(const std::string& sheet, double& bytes, std::string& error) {
  const auto run = platform::testing::RunProgram(fs::read_symlink("/proc/self/exe"), {"--print-peak", sheet});
  unsigned long long start = 0, peak = 0;
  // Both numbers must parse as well as the exit code being 0; otherwise the child's output becomes
  // part of the error.
  if (run.exit_code != 0 || std::sscanf(run.output.c_str(), "%llu %llu", &start, &peak) != 2) {
    error = "the printing child failed: " + run.output;
    return false;
  }
  // Converting before subtracting keeps a peak below the start from wrapping round as an unsigned
  // difference would.
  bytes = static_cast<double>(peak) - static_cast<double>(start);
  return true;
}

}  // namespace replaycore::bench

namespace {

int SpoolerSetReplayProgress(void*, const replaycore::ProgressPair* copy, const replaycore::ProgressPair* band, DWORD) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(replaycore::bench::g_times_lock);
  auto& times = replaycore::bench::g_times;
  // Records a copy at its first band only, once and in order. With two copies, copy 0 is added
  // while the list is empty, a repeat of it no longer matches the size of 1, and copy 1 does. A
  // report whose copy index has reached the count starts nothing.
  if (copy && band && band->index == 0 && copy->index < copy->count && copy->index == times.starts.size())
    times.starts.push_back(now);
  // Moved on by each report, so the last one leaves the end time.
  times.end = now;
  return 1;
}

}  // namespace

PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(100, SpoolerSetReplayProgress));
