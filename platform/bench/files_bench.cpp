// Costs of the file services on the paths deliverables use often: mapping a
// Windows path whose case differs from the host's, opening and closing a
// shared file, small reads, and profile reads and writes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "platform/machine_root.h"
#include "platform/path_mapping.h"
#include "platform/profile.h"

namespace {

namespace fs = std::filesystem;

// One machine root for the whole run, with a system folder of 200 files.
struct BenchRoot {
  // The order matters: the root is set before the layout is made and before SystemFolder() is
  // asked for paths, so that the sample files land in the temporary folder. They get lower-case
  // names, which the benchmarks then ask for in upper case.
  BenchRoot() {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
    // string.
    std::string pattern = (fs::temp_directory_path() / "inkhost-bench-XXXXXX").string();
    path = mkdtemp(pattern.data());
    platform::SetMachineRoot(path);
    platform::EnsureMachineRootLayout();
    for (int i = 0; i < 200; ++i) std::ofstream(platform::SystemFolder() / ("module" + std::to_string(i) + ".dll")) << "x";
    std::ofstream(platform::SystemFolder() / "tcatdata.tfa") << std::string(4096, 'x');
    // 20 sections of 20 keys make 400 entries. The stream is flushed when it goes out of scope at
    // the end of the constructor, before any benchmark can read the file.
    std::ofstream ini(platform::SystemFolder() / "profile.ini");
    for (int s = 0; s < 20; ++s) {
      ini << "[Section" << s << "]\r\n";
      for (int k = 0; k < 20; ++k) ini << "Key" << k << "=Value " << k << "\r\n";
    }
  }
  ~BenchRoot() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

BenchRoot& root() {
  // Built on the first call and destroyed at program exit. Each benchmark calls root() ahead of
  // its loop, so the setup is not timed.
  static BenchRoot instance;
  return instance;
}

void BM_MapPathExactCase(benchmark::State& state) {
  root();
  for (auto _ : state) benchmark::DoNotOptimize(platform::HostPathFromWindowsPath("C:\\windows\\system\\tcatdata.tfa", false));
}
BENCHMARK(BM_MapPathExactCase);

void BM_MapPathOtherCase(benchmark::State& state) {
  root();
  // Same file as in the exact-case benchmark, so the difference between the two is the cost of
  // finding names by another case.
  for (auto _ : state) benchmark::DoNotOptimize(platform::HostPathFromWindowsPath("C:\\WINDOWS\\SYSTEM\\TCATDATA.TFA", false));
}
BENCHMARK(BM_MapPathOtherCase);

void BM_OpenReadClose(benchmark::State& state) {
  root();
  char buffer[512];
  for (auto _ : state) {
    HANDLE file = CreateFileA("C:\\WINDOWS\\SYSTEM\\TCATDATA.TFA", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD done = 0;
    ReadFile(file, buffer, sizeof buffer, &done, nullptr);
    CloseHandle(file);
  }
}
BENCHMARK(BM_OpenReadClose);

void BM_SmallReads(benchmark::State& state) {
  root();
  HANDLE file = CreateFileA("C:\\WINDOWS\\SYSTEM\\TCATDATA.TFA", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  char buffer[64];
  for (auto _ : state) {
    DWORD done = 0;
    // The file holds 4096 bytes, so 64 reads of 64 bytes reach its end; the 65th returns zero
    // bytes and rewinds for the next pass.
    if (!ReadFile(file, buffer, sizeof buffer, &done, nullptr) || done == 0) SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 64);
  CloseHandle(file);
}
BENCHMARK(BM_SmallReads);

void BM_ProfileRead(benchmark::State& state) {
  root();
  char buffer[257];
  // The last key of the last section, so a search from the top passes all the other entries.
  for (auto _ : state)
    GetPrivateProfileStringA("Section19", "Key19", "", buffer, sizeof buffer, "C:\\WINDOWS\\SYSTEM\\PROFILE.INI");
}
BENCHMARK(BM_ProfileRead);

void BM_ProfileWrite(benchmark::State& state) {
  root();
  // The number goes up with each write, so a write never repeats the value before it within a run.
  int i = 0;
  for (auto _ : state)
    WritePrivateProfileStringA("Section10", "Counter", std::to_string(i++).c_str(), "C:\\WINDOWS\\SYSTEM\\PROFILE.INI");
}
BENCHMARK(BM_ProfileWrite);

}  // namespace

// main() is shared by every platform benchmark: main_bench.cpp.
