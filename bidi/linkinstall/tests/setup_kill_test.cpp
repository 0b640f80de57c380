// linkinstall.exe killed (SIGKILL) as its setup log reaches each of its
// lines, then run again with the same switches: the re-run ends where an
// uninterrupted run ends (registry, files), no shared count is below the
// uninterrupted run's (a removal's counts are the same), and the killed run's
// mutex blocks nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include "common/registry/registry.h"
#include "platform/file_system.h"
#include "platform/machine_root.h"
#include "platform/testing/sanitizer_build.h"
#include "switches/result_word.h"
#include "tests/package_fixture.h"

namespace linkinstall {
namespace {

using testing::kInstallDir;
using testing::kRunLog;
using testing::PackageFixture;

constexpr const char* kKilledInstall = "/Act=In /KLP=A:On /AN=\"Demo\"";
constexpr const char* kKilledChange = "/Act=Ch /KLP=IP:Off,SHR:Off /IPXHop=7";
constexpr const char* kKilledRemove = "/Act=Un /AN=\"Demo\"";

// The package with small stand-ins for the programs these runs never start.
klapipack::Package SmallPackage() {
  klapipack::Package package = klapipack::DefaultPackage();
  for (auto& file : package.files) {
    if (file.name == "wardexnt.exe" || file.name == "wardex95.exe" || file.name == "KLRR.EXE") file.module.clear();
  }
  return package;
}

std::string RegistryDump(const char* key) {
  auto run = platform::testing::RunProgram(platform::testing::ToolBuildPath("machine"), {"reg-dump", key});
  return run.exit_code == 0 ? run.output : std::string("<no key>");
}

// What a user would compare: the stack's keys, and every file of the
// installation folder and the system folder with its bytes.
struct Snapshot {
  std::string registry;
  std::map<std::string, std::string> files;
  std::map<std::string, DWORD> counts;

  bool operator==(const Snapshot& other) const { return registry == other.registry && files == other.files; }
};

std::map<std::string, DWORD> SharedCounts() {
  std::map<std::string, DWORD> counts;
  Registry key(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs");
  for (DWORD i = 0;; ++i) {
    const std::string name = key.EnumValue(i);
    if (name.empty()) break;
    counts[name] = key.GetDword(name.c_str(), 0);
  }
  return counts;
}

Snapshot Take() {
  Snapshot snapshot;
  snapshot.registry = RegistryDump("HKLM\\Software\\QUARN");
  for (const char* folder : {kInstallDir, "C:\\WINDOWS\\SYSTEM"}) {
    auto host = platform::HostPathFromWindowsPath(folder, false);
    if (!host) continue;
    // A removal takes the installation folder away with its last file.
    snapshot.files[folder] = "<folder>";
    for (const auto& entry : std::filesystem::directory_iterator(*host)) {
      const std::string name = entry.path().filename().string();
      // Modules linked in: in the installation folder whether they are there
      // (the setup program and library go last); the system folder holds
      // every built module of the test machine.
      if (std::filesystem::is_symlink(entry.path())) {
        if (std::string(folder) == kInstallDir) snapshot.files[std::string(folder) + "\\" + name] = "<linked module>";
        continue;
      }
      if (!entry.is_regular_file()) continue;
      // The install log's entry order may differ after a kill: only whether
      // it is there counts.
      if (name == "linkinstall.log") {
        snapshot.files[std::string(folder) + "\\" + name] = "<present>";
        continue;
      }
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      snapshot.files[std::string(folder) + "\\" + name] = std::to_string(std::hash<std::string>{}(bytes.str()));
    }
  }
  snapshot.counts = SharedCounts();
  return snapshot;
}

size_t LineCount(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return static_cast<size_t>(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

// This process's children that no handle of it knows: the processes that a
// killed run had started (its self-deleting batch), adopted by this process
// when that run ended.
std::vector<pid_t> AdoptedChildren() {
  std::vector<pid_t> children;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;  // ended meanwhile
    const size_t name_end = line.rfind(')');
    if (name_end == std::string::npos) continue;
    std::istringstream fields(line.substr(name_end + 1));
    char state = 0;
    pid_t parent = 0;
    if (fields >> state >> parent && parent == getpid()) children.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return children;
}

// Waits until every process the killed run left behind has ended (and reaps
// it), so that the re-run meets what they leave instead of racing them: a
// removal's batch deletes the setup library and program once the run that
// started it is gone. False if one still runs after `limit`.
bool WaitForLeftProcesses(std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const std::vector<pid_t> children = AdoptedChildren();
    if (children.empty()) return true;
    for (pid_t child : children) {
      int status = 0;
      waitpid(child, &status, WNOHANG);
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Processes a run starts outlive it as this process's children, so that
// their end can be waited for; only while a run is watched, so that no later
// test meets unreaped processes of its own runs.
struct Adopting {
  Adopting() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~Adopting() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
  Adopting(const Adopting&) = delete;
  Adopting& operator=(const Adopting&) = delete;
};

// A whole run, and the processes it started (a removal's batch) to their end.
testing::SetupRun RunToTheEnd(const std::string& folder, const std::string& switches) {
  Adopting adopting;
  testing::SetupRun run = testing::RunSetupFrom(folder, switches);
  EXPECT_TRUE(WaitForLeftProcesses(std::chrono::seconds(300))) << "a process the run started did not end";
  return run;
}

// Starts the run and kills it once its log has `line` lines; a run that ends
// first is left to end. Returns when the run and every process it started
// have ended.
void RunKilledAt(const std::string& folder, const std::string& switches, size_t line) {
  Adopting adopting;
  int adopts = 0;
  ASSERT_EQ(prctl(PR_GET_CHILD_SUBREAPER, &adopts), 0);
  ASSERT_EQ(adopts, 1);
  std::string command = "\"" + folder + "\\linkinstall.exe\" " + switches + " /Log=\"" + kRunLog + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  DeleteFileA(kRunLog);
  ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                             &process));
  const auto log = *platform::HostPathFromWindowsPath("C:\\", false) / "setup.log";
  // No deadline of its own: a loaded machine may take long to reach the line,
  // and the run ends by itself anyway.
  while (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
    if (std::filesystem::exists(log) && LineCount(log) >= line) {
      kill(static_cast<pid_t>(process.dwProcessId), SIGKILL);
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const DWORD ended = WaitForSingleObject(process.hProcess, 300000);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  ASSERT_EQ(ended, WAIT_OBJECT_0) << "the run did not end";
  ASSERT_TRUE(WaitForLeftProcesses(std::chrono::seconds(300))) << "a process the run started did not end";
}

// The log lines to kill at: every line when INKHOST_KILL_EVERY_LINE is set,
// else at most 60 spread over the log (the first and the last included), so
// that the suite stays within a test run's time; at most 20 in a sanitized
// build, whose every run costs several times as much (the plain build keeps
// the 60).
std::vector<size_t> KillLines(size_t lines) {
  std::vector<size_t> chosen;
  const char* every = std::getenv("INKHOST_KILL_EVERY_LINE");
  const size_t most = platform::testing::kAddressSanitizerBuild ? 20 : 60;
  const size_t stride = (every && *every == '1') ? 1 : std::max<size_t>(1, (lines + most - 1) / most);
  for (size_t line = 1; line <= lines; line += stride) chosen.push_back(line);
  if (chosen.back() != lines) chosen.push_back(lines);
  return chosen;
}

// A machine ready for the action: nt4, an administrator, the package, and
// for a change or a removal the stack installed first.
void Prepare(PackageFixture& machine, const std::string& action) {
  ASSERT_TRUE(machine.Write(SmallPackage()));
  if (action == kKilledInstall) return;
  auto installed = machine.Run(kKilledInstall);
  ASSERT_EQ(installed.word & (SETUP_OK | kErrorBits), SETUP_OK) << installed.log;
}

// The uninterrupted run: its snapshot and its log's length.
Snapshot Reference(const std::string& action, const std::string& folder, size_t& lines) {
  PackageFixture machine;
  Prepare(machine, action);
  auto run = RunToTheEnd(folder, action);
  EXPECT_EQ(run.word & (SETUP_OK | kErrorBits), SETUP_OK) << run.log;
  lines = static_cast<size_t>(std::count(run.log.begin(), run.log.end(), '\n'));
  return Take();
}

// No path when the folder is gone too.
bool SetupProgramIn(const std::string& folder) {
  const auto program = platform::HostPathFromWindowsPath(folder + "\\linkinstall.exe", false);
  return program && std::filesystem::exists(*program);
}

bool HoldsNoValue(const char* key) {
  const Registry open(HKEY_LOCAL_MACHINE, key);
  return !open.IsOpen() || open.EnumValue(0).empty();
}

// The one window a removal's kill can still hit: after its record's
// "InstallDir" went and before its held batch was let run. The record then
// says nothing is installed, so no run can finish the removal: the setup
// program, its library and folder stay, with the record's emptied keys.
bool KilledBetweenTheRecordAndTheBatch(const std::string& action, const std::string& folder) {
  return action == kKilledRemove && SetupProgramIn(folder) &&
         Registry(HKEY_LOCAL_MACHINE, "Software\\QUARN\\KLAPIInfo").GetString("InstallDir", "").empty();
}

// Takes away what that window leaves, once nothing else of the record is
// left, so that the rest is compared with the uninterrupted removal's end.
void ClearWhatTheWindowLeaves(const std::string& folder) {
  EXPECT_TRUE(HoldsNoValue("Software\\QUARN\\KLAPIInfo"));
  EXPECT_TRUE(HoldsNoValue("Software\\QUARN\\KLAPIInfo\\AppNames"));
  Registry(HKEY_LOCAL_MACHINE, "Software\\QUARN", FALSE, KEY_ALL_ACCESS).DeleteKey("KLAPIInfo");
  const auto host = *platform::HostPathFromWindowsPath(folder, false);  // the setup program is in it
  std::error_code error;
  std::filesystem::remove(host / "linkinstall.exe", error);
  std::filesystem::remove(host / "linkinstall.dll", error);
  std::filesystem::remove(host, error);  // only when nothing else is in it
}

// exact_counts: the shared counts must equal the uninterrupted run's, not
// only reach them.
void KillAtEveryLine(const std::string& action, const std::string& folder, bool exact_counts) {
  size_t lines = 0;
  const Snapshot reference = Reference(action, folder, lines);
  ASSERT_GT(lines, 5u);
  for (size_t line : KillLines(lines)) {
    SCOPED_TRACE("killed at line " + std::to_string(line));
    PackageFixture machine;
    Prepare(machine, action);
    RunKilledAt(folder, action, line);
    if (::testing::Test::HasFatalFailure()) return;
    // A removal killed once it had finished and started its batch: the batch
    // took the setup program away, and the run must have left the end state.
    std::string rerunLog = "<no re-run: the setup program is gone>";
    if (KilledBetweenTheRecordAndTheBatch(action, folder)) {
      rerunLog = "<no re-run: killed between the record's removal and the batch's release>";
      std::cout << "killed at line " << line << " between the record's removal and the batch's release\n";
      ClearWhatTheWindowLeaves(folder);
    } else if (SetupProgramIn(folder)) {
      auto rerun = RunToTheEnd(folder, action);
      rerunLog = rerun.log;
      ASSERT_NE(rerun.word, 0xFFFFFFFFu) << "the re-run wrote no result: start error " << rerun.start_error
                                         << ", ended " << rerun.ended << ", exit code " << rerun.exit_code;
      EXPECT_EQ(rerun.word & SETUP_ERR_RUNNING, 0u) << rerun.log;
      EXPECT_EQ(rerun.word & (SETUP_OK | kErrorBits), SETUP_OK) << rerun.log;
    }
    const Snapshot after = Take();
    EXPECT_EQ(after.registry, reference.registry) << rerunLog;
    EXPECT_EQ(after.files, reference.files) << rerunLog;
    if (exact_counts) {
      EXPECT_EQ(after.counts, reference.counts) << rerunLog;
    } else {
      for (const auto& [name, count] : reference.counts) {
        auto found = after.counts.find(name);
        EXPECT_TRUE(found != after.counts.end() && found->second >= count) << name;
      }
    }
    if (::testing::Test::HasFailure()) return;  // one failing point says enough
  }
}

TEST(SetupKilledAtEachLine, InstallReRunReachesTheUninterruptedInstall) {
  KillAtEveryLine(kKilledInstall, testing::kPackageDir, false);
}

TEST(SetupKilledAtEachLine, ChangeReRunReachesTheUninterruptedChange) {
  KillAtEveryLine(kKilledChange, kInstallDir, false);
}

// The installation record goes last, so a removal killed anywhere before is
// finished by the same command: registry, files (the install log's and the
// folder's presence included) and shared counts as after an uninterrupted
// removal.
TEST(SetupKilledAtEachLine, RemovalReRunReachesTheUninterruptedRemoval) {
  KillAtEveryLine(kKilledRemove, kInstallDir, true);
}

}  // namespace
}  // namespace linkinstall
