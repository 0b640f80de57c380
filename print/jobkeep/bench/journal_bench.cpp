// Journal parsing against a bare line split of the same bytes, the unchanged-
// size check against one stat of the file, and the memory a parsed journal holds.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <random>
#include <string>

#include "journal/journal.h"
#include "journalfix.h"
#include "platform/file_system.h"
#include "platform/machine_root.h"

namespace {

// Live heap bytes, for the memory figure of a parsed journal.
std::atomic<std::size_t> live_bytes{0};

struct Sandbox {
  Sandbox() {
    root = std::filesystem::temp_directory_path() / ("jobkeep-bench-" + std::to_string(std::random_device()()));
    platform::SetMachineRoot(root);
    platform::EnsureMachineRootLayout();
    CreateDirectoryA("C:\\SPOOL", nullptr);
  }
  // A journal of `sheets` sheets; its Windows path.
  std::string Journal(int sheets, const char* name) {
    journalfix::JobDescription job;
    job.journal_name = name;
    job.spool_path = "C:\\SPOOL";
    job.sheets.assign(static_cast<std::size_t>(sheets), journalfix::SheetDescription{});
    for (auto& sheet : job.sheets) sheet.properties = "SHEET.SJP";
    const std::string text = journalfix::JournalText(job);
    std::ofstream(platform::DriveFolder('c') / "SPOOL" / name, std::ios::binary) << text;
    return std::string("C:\\SPOOL\\") + name;
  }
  std::filesystem::path Host(const char* name) { return platform::DriveFolder('c') / "SPOOL" / name; }
  std::filesystem::path root;
};

// The job benchmarks print in a machine root of their own: each use makes this one current.
Sandbox& sandbox() {
  static Sandbox instance;
  platform::SetMachineRoot(instance.root);
  return instance;
}

void BM_ParseJournal2000Sheets(benchmark::State& state) {
  const std::string path = sandbox().Journal(2000, "~QN02000.SJH");
  for (auto _ : state) {
    jobkeep::CJournal journal(path);
    benchmark::DoNotOptimize(journal.status());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(sandbox().Host("~QN02000.SJH"))));
}
BENCHMARK(BM_ParseJournal2000Sheets)->Unit(benchmark::kMicrosecond);

// Baseline: the same file read and split at its line feeds with memchr.
void BM_ReadAndSplitLines2000Sheets(benchmark::State& state) {
  sandbox().Journal(2000, "~QN02000.SJH");
  const auto host = sandbox().Host("~QN02000.SJH");
  for (auto _ : state) {
    std::ifstream in(host, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t lines = 0;
    for (const char* at = text.data(); const char* end = static_cast<const char*>(std::memchr(at, '\n', text.data() + text.size() - at)); at = end + 1) ++lines;
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK(BM_ReadAndSplitLines2000Sheets)->Unit(benchmark::kMicrosecond);

// Baseline: the bare memchr line split of bytes already in memory.
void BM_SplitLines2000Sheets(benchmark::State& state) {
  sandbox().Journal(2000, "~QN02000.SJH");
  std::ifstream in(sandbox().Host("~QN02000.SJH"), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (auto _ : state) {
    std::size_t lines = 0;
    for (const char* at = text.data(); const char* end = static_cast<const char*>(std::memchr(at, '\n', text.data() + text.size() - at)); at = end + 1) ++lines;
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK(BM_SplitLines2000Sheets)->Unit(benchmark::kMicrosecond);

void BM_UnchangedSizeCheck(benchmark::State& state) {
  jobkeep::CJournal journal(sandbox().Journal(50, "~QN00050.SJH"));
  for (auto _ : state) benchmark::DoNotOptimize(journal.CountSheets());
  if (journal.read_count() != 1) state.SkipWithError("the unchanged journal was read again");
}
BENCHMARK(BM_UnchangedSizeCheck);

// Baseline: one stat of the file.
void BM_OneStat(benchmark::State& state) {
  sandbox().Journal(50, "~QN00050.SJH");
  const auto host = sandbox().Host("~QN00050.SJH");
  for (auto _ : state) benchmark::DoNotOptimize(std::filesystem::file_size(host));
}
BENCHMARK(BM_OneStat);

void BM_JournalMemory50Sheets(benchmark::State& state) {
  const std::string path = sandbox().Journal(50, "~QN00050.SJH");
  const double file = static_cast<double>(std::filesystem::file_size(sandbox().Host("~QN00050.SJH")));
  std::size_t held = 0;
  for (auto _ : state) {
    const std::size_t before = live_bytes.load();
    auto* journal = new jobkeep::CJournal(path);
    held = live_bytes.load() - before;
    delete journal;
  }
  state.counters["file_bytes"] = file;
  state.counters["held_bytes"] = static_cast<double>(held);
  state.counters["limit_bytes"] = 2 * file + 1024;
}
BENCHMARK(BM_JournalMemory50Sheets)->Iterations(10);

}  // namespace

// Counting allocator: each block carries its size in a 16-byte head.
// These replace the global allocator, so a block from operator new is freed
// here by design; GCC pairs the inlined free with a new-expression it cannot
// see through and reports a mismatch that is not one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#pragma GCC diagnostic ignored "-Warray-bounds"
void* operator new(std::size_t size) {
  void* block = std::malloc(size + 16);
  if (!block) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  live_bytes += size;
  return static_cast<char*>(block) + 16;
}
void operator delete(void* pointer) noexcept {
  if (!pointer) return;
  void* block = static_cast<char*>(pointer) - 16;
  live_bytes -= *static_cast<std::size_t*>(block);
  std::free(block);
}
void operator delete(void* pointer, std::size_t) noexcept { operator delete(pointer); }
#pragma GCC diagnostic pop

// Live heap bytes for the other benchmarks of this program.
namespace jobkeep_bench {
std::size_t LiveHeapBytes() { return live_bytes.load(); }
}  // namespace jobkeep_bench
