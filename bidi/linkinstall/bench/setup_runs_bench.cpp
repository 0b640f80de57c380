// Whole setup runs beside their baselines, in one run:
//   linkinstall_bench --benchmark_filter=Run
// InstallRun: linkinstall.exe "/Act=In" of the default package on nt4 by an
// administrator, from starting the program to its exit. InstallBaseline: bare
// CopyFileA of the same package files into the same folders plus the same
// registry values written with RegSetValueExA.
// AgentOnRun: "/Act=Ch /Agt=On" with the agent installed "Off".
// AgentOnBaseline: StartService of the same service alone (target: the run
// is at most the baseline plus 50 ms).
// InstallBesideBaseline: the two by turns, their medians and ratio.
// RemoveRun: a full "/Act=Un". RemoveBaseline: bare DeleteFileA of the
// same installed files. Each pass gets a fresh machine root, made and
// removed outside the timing.
// RemovalBesideDeletion: a full "/Act=Un" by turns as the library's
// KLAPISetup called in this process (the removal's own work, without a
// program start), as linkinstall.exe, and bare DeleteFileA of every file the
// removal deletes: the medians and their ratios (target: at most 3). The
// library's processor time (this process's, std::clock) is given beside its
// wall time: on a shared machine it shows the work apart from the waits.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "klapipack.h"
#include "platform/access_tokens.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/find_files.h"
#include "platform/handle_table.h"
#include "platform/last_error.h"
#include "platform/modules.h"
#include "platform/path_mapping.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/services/services.h"
#include "platform/sync.h"
#include "platform/system_info.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "platform/ui/messages.h"
#include "platform/ui/ui_types.h"
#include "setup_program.h"
#include "switches/result_word.h"

namespace {

constexpr const char* kPackage = "C:\\KLSETUP";
constexpr const char* kTarget = "C:\\Program Files\\Common Files\\QUARN\\KLAPI";

// A machine root for one pass: nt4, an administrator, the modules, the package.
std::unique_ptr<platform::testing::ScopedMachineRoot> FreshMachine() {
  auto root = std::make_unique<platform::testing::ScopedMachineRoot>();
  platform::SetMachineWindowsVersion(platform::WindowsVersion::kNt4);
  platform::SetMachineUserAdministrator(true);
  platform::testing::InstallBuiltModules();
  std::string error;
  if (!klapipack::WritePackage(kPackage, klapipack::DefaultPackage(), platform::testing::ModuleBuildFolder(), error))
    throw std::runtime_error(error);
  return root;
}

DWORD RunSetup(const std::string& folder, const std::string& switches) {
  return linkinstall::bench::RunSetupProgram(folder, switches);
}

// A registry value as an install leaves it.
struct Value {
  std::string key;
  std::string name;
  DWORD type;
  std::vector<BYTE> data;
};

void CollectValues(HKEY root, const std::string& key, std::vector<Value>& values) {
  HKEY open = nullptr;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &open) != ERROR_SUCCESS) return;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD nameSize = sizeof name, type = 0, dataSize = 4096;
    std::vector<BYTE> data(dataSize);
    if (RegEnumValueA(open, i, name, &nameSize, nullptr, &type, data.data(), &dataSize) != ERROR_SUCCESS) break;
    data.resize(dataSize);
    values.push_back({key, std::string(name, nameSize), type, data});
  }
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD nameSize = sizeof name;
    if (RegEnumKeyExA(open, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    CollectValues(root, key + "\\" + std::string(name, nameSize), values);
  }
  RegCloseKey(open);
}

// The package files and where an install puts them, and the values it writes.
struct InstallWork {
  std::vector<std::pair<std::string, std::string>> copies;  // source, destination
  std::vector<Value> values;
};

InstallWork WorkOfAnInstall() {
  auto machine = FreshMachine();
  RunSetup(kPackage, "/Act=In /KLP=A:On /AN=\"Demo\"");
  InstallWork work;
  CollectValues(HKEY_LOCAL_MACHINE, "Software\\QUARN", work.values);
  CollectValues(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", work.values);
  // Every package file whose name the install placed, in the folder it went to.
  for (const auto& file : klapipack::DefaultPackage().files) {
    const std::string source = std::string(kPackage) + (file.folder.empty() ? "" : "\\" + file.folder +
                                                                                    (file.system ? "_s" : "_t")) +
                               "\\" + file.name;
    const std::string destination = std::string(file.system ? "C:\\WINDOWS\\SYSTEM" : kTarget) + "\\" + file.name;
    if (GetFileAttributesA(destination.c_str()) != INVALID_FILE_ATTRIBUTES) work.copies.emplace_back(source, destination);
  }
  return work;
}

// The baseline of an install: the same copies with CopyFileA and the same
// values with RegSetValueExA, nothing else.
void DoInstallWorkBare(const InstallWork& work) {
  for (const auto& [source, destination] : work.copies) CopyFileA(source.c_str(), destination.c_str(), FALSE);
  for (const Value& value : work.values) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, value.key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
      continue;
    RegSetValueExA(key, value.name.c_str(), 0, value.type, value.data.data(), static_cast<DWORD>(value.data.size()));
    RegCloseKey(key);
  }
}

const InstallWork& Work() {
  static const InstallWork work = WorkOfAnInstall();
  return work;
}

void InstallRun(benchmark::State& state) {
  std::unique_ptr<platform::testing::ScopedMachineRoot> machine;
  for (auto _ : state) {
    state.PauseTiming();
    machine.reset();
    machine = FreshMachine();
    state.ResumeTiming();
    if (RunSetup(kPackage, "/Act=In /KLP=A:On /AN=\"Demo\"") != 0) {
      state.SkipWithError("the install failed");
      break;
    }
  }
  state.counters["files"] = static_cast<double>(Work().copies.size());
}
BENCHMARK(InstallRun)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void InstallBaseline(benchmark::State& state) {
  const InstallWork& work = Work();
  std::unique_ptr<platform::testing::ScopedMachineRoot> machine;
  for (auto _ : state) {
    state.PauseTiming();
    machine.reset();
    machine = FreshMachine();
    for (const char* folder : {"C:\\Program Files", "C:\\Program Files\\Common Files",
                               "C:\\Program Files\\Common Files\\QUARN", kTarget})
      CreateDirectoryA(folder, nullptr);
    state.ResumeTiming();
    DoInstallWorkBare(work);
  }
  state.counters["files"] = static_cast<double>(work.copies.size());
  state.counters["values"] = static_cast<double>(work.values.size());
}
BENCHMARK(InstallBaseline)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// InstallRun and InstallBaseline by turns, so that both meet the same load of
// the machine: the medians and their ratio (target: at most 3).
void InstallBesideBaseline(benchmark::State& state) {
  const InstallWork& work = Work();
  std::vector<double> run_ms, baseline_ms;
  using Clock = std::chrono::steady_clock;
  auto since = [](Clock::time_point begin) {
    return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
  };
  for (auto _ : state) {
    {
      auto machine = FreshMachine();
      const auto begin = Clock::now();
      const DWORD code = RunSetup(kPackage, "/Act=In /KLP=A:On /AN=\"Demo\"");
      run_ms.push_back(since(begin));
      if (code != 0) {
        state.SkipWithError("the install failed");
        break;
      }
    }
    auto machine = FreshMachine();
    for (const char* folder : {"C:\\Program Files", "C:\\Program Files\\Common Files",
                               "C:\\Program Files\\Common Files\\QUARN", kTarget})
      CreateDirectoryA(folder, nullptr);
    const auto begin = Clock::now();
    DoInstallWorkBare(work);
    baseline_ms.push_back(since(begin));
  }
  const double baseline = Median(baseline_ms);
  state.counters["p50_run_ms"] = Median(run_ms);
  state.counters["p50_baseline_ms"] = baseline;
  state.counters["ratio"] = baseline > 0 ? Median(run_ms) / baseline : 0;
  state.counters["files"] = static_cast<double>(work.copies.size());
}
BENCHMARK(InstallBesideBaseline)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();

void AgentOnRun(benchmark::State& state) {
  std::unique_ptr<platform::testing::ScopedMachineRoot> machine;
  for (auto _ : state) {
    state.PauseTiming();
    machine.reset();
    machine = FreshMachine();
    RunSetup(kPackage, "/Act=In /KLP=A:On /Agt=Off /AN=\"Demo\"");
    state.ResumeTiming();
    const DWORD changed = RunSetup(kTarget, "/Act=Ch /KLP=A:NC /Agt=On");
    state.PauseTiming();
    if (changed != 0) {
      state.SkipWithError("the change failed");
      break;
    }
    RunSetup(kTarget, "/Act=Ch /KLP=A:NC /Agt=Off");  // stops the agent before the root goes
    state.ResumeTiming();
  }
}
BENCHMARK(AgentOnRun)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void AgentOnBaseline(benchmark::State& state) {
  std::unique_ptr<platform::testing::ScopedMachineRoot> machine;
  for (auto _ : state) {
    state.PauseTiming();
    machine.reset();
    machine = FreshMachine();
    RunSetup(kPackage, "/Act=In /KLP=A:On /Agt=Off /AN=\"Demo\"");
    // The service as the change creates it, then started alone.
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    const std::string program = std::string(kTarget) + "\\wardexnt.exe";
    SC_HANDLE service = OpenServiceA(manager, "Wardex", SERVICE_ALL_ACCESS);
    if (!service) {
      service = CreateServiceA(manager, "Wardex", "Quarn Printer Wardex", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                               SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, program.c_str(), nullptr, nullptr, nullptr,
                               nullptr, nullptr);
    }
    state.ResumeTiming();
    const BOOL started = service && StartServiceA(service, 0, nullptr);
    state.PauseTiming();
    if (!started) {
      state.SkipWithError(("the service did not start, error " + std::to_string(GetLastError())).c_str());
      break;
    }
    SERVICE_STATUS status{};
    for (int i = 0; i < 300 && QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_START_PENDING; ++i)
      Sleep(10);
    ControlService(service, SERVICE_CONTROL_STOP, &status);
    for (int i = 0; i < 300 && QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED; ++i)
      Sleep(10);
    DeleteService(service);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    state.ResumeTiming();
  }
}
BENCHMARK(AgentOnBaseline)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void RemoveRun(benchmark::State& state) {
  std::unique_ptr<platform::testing::ScopedMachineRoot> machine;
  for (auto _ : state) {
    state.PauseTiming();
    machine.reset();
    machine = FreshMachine();
    RunSetup(kPackage, "/Act=In /KLP=A:On /AN=\"Demo\"");
    state.ResumeTiming();
    const DWORD removed = RunSetup(kTarget, "/Act=Un /AN=\"Demo\"");
    state.PauseTiming();
    if (removed != 0) {
      state.SkipWithError("the removal failed");
      break;
    }
    // The batch ends before the root goes.
    for (int i = 0; i < 300 && GetFileAttributesA(kTarget) != INVALID_FILE_ATTRIBUTES; ++i) Sleep(10);
    state.ResumeTiming();
  }
}
BENCHMARK(RemoveRun)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void RemoveBaseline(benchmark::State& state) {
  const InstallWork& work = Work();
  std::unique_ptr<platform::testing::ScopedMachineRoot> machine;
  for (auto _ : state) {
    state.PauseTiming();
    machine.reset();
    machine = FreshMachine();
    RunSetup(kPackage, "/Act=In /KLP=A:On /AN=\"Demo\"");
    state.ResumeTiming();
    for (const auto& copy : work.copies) DeleteFileA(copy.second.c_str());
  }
  state.counters["files"] = static_cast<double>(work.copies.size());
}
BENCHMARK(RemoveBaseline)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The files of the installation folder and the system folder, by Windows path.
std::vector<std::string> FilesOfTheStack() {
  std::vector<std::string> files;
  for (const char* folder : {kTarget, "C:\\WINDOWS\\SYSTEM"}) {
    const auto host = platform::HostPathFromWindowsPath(folder, false);
    std::error_code error;
    if (!host) continue;
    for (const auto& entry : std::filesystem::directory_iterator(*host, error)) {
      if (entry.is_regular_file(error)) files.push_back(std::string(folder) + "\\" + entry.path().filename().string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Until the self-deleting batch has removed the installation folder (at most 10 s).
bool WaitUntilTheFolderIsGone() {
  for (int i = 0; i < 2000; ++i) {
    if (GetFileAttributesA(kTarget) == INVALID_FILE_ATTRIBUTES) return true;
    Sleep(5);
  }
  return false;
}

// Every file a full removal deletes, from one removal by the program (the
// setup program and its library included, which the batch deletes).
const std::vector<std::string>& FilesTheRemovalDeletes() {
  static const std::vector<std::string> deleted = [] {
    auto machine = FreshMachine();
    RunSetup(kPackage, "/Act=In /KLP=A:On /AN=\"Demo\"");
    const std::vector<std::string> before = FilesOfTheStack();
    RunSetup(kTarget, "/Act=Un /AN=\"Demo\"");
    WaitUntilTheFolderIsGone();
    const std::vector<std::string> after = FilesOfTheStack();
    std::vector<std::string> gone;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
    return gone;
  }();
  return deleted;
}

void RemovalBesideDeletion(benchmark::State& state) {
  using KLAPISetupFunction = int (*)(const char* switches, DWORD* reserved, DWORD* resultWord);
  using Clock = std::chrono::steady_clock;
  auto since = [](Clock::time_point begin) {
    return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
  };
  const char* removal = "/Act=Un /AN=\"Demo\"";
  const std::vector<std::string>& files = FilesTheRemovalDeletes();
  if (files.empty()) {
    state.SkipWithError("the removal deleted nothing");
    return;
  }
  std::vector<double> library_ms, library_cpu_ms, program_ms, program_until_gone_ms, bare_ms, bare_cpu_ms;
  for (auto _ : state) {
    {
      auto machine = FreshMachine();
      RunSetup(kPackage, "/Act=In /KLP=A:On /AN=\"Demo\"");
      HMODULE library = LoadLibraryA((std::string(kTarget) + "\\linkinstall.dll").c_str());
      const auto setup =
          library ? platform::EntryAs<KLAPISetupFunction>(GetProcAddress(library, "KLAPISetup")) : nullptr;
      if (!setup) {
        state.SkipWithError("cannot load the installed library");
        break;
      }
      DWORD reserved = 0, word = 0;
      const std::clock_t cpu_begin = std::clock();
      const auto begin = Clock::now();
      setup(removal, &reserved, &word);
      library_ms.push_back(since(begin));
      library_cpu_ms.push_back(1000.0 * static_cast<double>(std::clock() - cpu_begin) / CLOCKS_PER_SEC);
      // The word posted without /Ret= went to this thread's queue.
      MSG message;
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      }
      FreeLibrary(library);  // the batch deletes the library once it is free
      // This process's registry connection belongs to this root: closed here,
      // its closing is not charged to the next pass's removal.
      platform::CloseRegistryDatabase();
      const bool gone = WaitUntilTheFolderIsGone();
      if ((word & linkinstall::SETUP_OK) == 0 || !gone) {
        state.SkipWithError(("the library's removal failed: " + std::to_string(word)).c_str());
        break;
      }
    }
    {
      auto machine = FreshMachine();
      RunSetup(kPackage, "/Act=In /KLP=A:On /AN=\"Demo\"");
      const auto begin = Clock::now();
      const DWORD code = RunSetup(kTarget, removal);
      program_ms.push_back(since(begin));
      const bool gone = WaitUntilTheFolderIsGone();
      program_until_gone_ms.push_back(since(begin));
      if (code != 0 || !gone) {
        state.SkipWithError("the program's removal failed");
        break;
      }
    }
    auto machine = FreshMachine();
    RunSetup(kPackage, "/Act=In /KLP=A:On /AN=\"Demo\"");
    const std::clock_t cpu_begin = std::clock();
    const auto begin = Clock::now();
    for (const std::string& file : files) DeleteFileA(file.c_str());
    bare_ms.push_back(since(begin));
    bare_cpu_ms.push_back(1000.0 * static_cast<double>(std::clock() - cpu_begin) / CLOCKS_PER_SEC);
  }
  const double bare = Median(bare_ms);
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["p50_library_ms"] = Median(library_ms);
  state.counters["p50_library_cpu_ms"] = Median(library_cpu_ms);
  state.counters["p50_program_ms"] = Median(program_ms);
  state.counters["p50_program_until_gone_ms"] = Median(program_until_gone_ms);
  state.counters["p50_bare_ms"] = bare;
  state.counters["p50_bare_cpu_ms"] = Median(bare_cpu_ms);
  state.counters["library_cpu_ratio"] =
      Median(bare_cpu_ms) > 0 ? Median(library_cpu_ms) / Median(bare_cpu_ms) : 0;
  state.counters["library_ratio"] = bare > 0 ? Median(library_ms) / bare : 0;
  state.counters["program_ratio"] = bare > 0 ? Median(program_ms) / bare : 0;
}
BENCHMARK(RemovalBesideDeletion)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();

}  // namespace
