// The built-in KERNEL32 library, the log-off, the power-off, the RunServices
// start, the system's error texts and the NT 3.51 version facts.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/directories.h"
#include "platform/error_text.h"
#include "platform/internal/process_descriptor.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/machine_settings.h"
#include "platform/memory.h"
#include "platform/modules.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/session.h"
#include "platform/sync.h"
#include "platform/system_info.h"
#include "platform/testing/child_process.h"

namespace {

using platform::testing::ChildProcess;
using platform::testing::ScopedMachineRoot;

TEST(Kernel32Module, EntriesFollowTheWindowsVersion) {
  struct Case {
    platform::WindowsVersion version;
    bool register_service_process;
    bool disk_free_space_ex;
  } cases[] = {{platform::WindowsVersion::k95, true, false},     {platform::WindowsVersion::k95Osr2, true, true},
               {platform::WindowsVersion::k98, true, true},      {platform::WindowsVersion::kNt351, false, true},
               {platform::WindowsVersion::kNt4, false, true},    {platform::WindowsVersion::k2000, false, true}};
  for (const auto& c : cases) {
    ScopedMachineRoot root;
    ASSERT_TRUE(platform::SetMachineWindowsVersion(c.version));
    const char* name = platform::WindowsVersionName(c.version);
    HMODULE by_handle = GetModuleHandleA("KERNEL32.DLL");
    ASSERT_NE(by_handle, nullptr) << name;
    EXPECT_EQ(LoadLibraryA("kernel32"), by_handle) << name;
    EXPECT_EQ(GetModuleHandleA("C:\\WINDOWS\\SYSTEM\\kernel32.dll"), by_handle) << name;
    EXPECT_EQ(GetProcAddress(by_handle, "RegisterServiceProcess") != nullptr, c.register_service_process) << name;
    EXPECT_EQ(GetProcAddress(by_handle, "GetDiskFreeSpaceExA") != nullptr, c.disk_free_space_ex) << name;
    EXPECT_EQ(GetProcAddress(by_handle, "NoSuchEntry"), nullptr) << name;
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND) << name;
    EXPECT_TRUE(FreeLibrary(by_handle)) << name;
    EXPECT_EQ(GetModuleHandleA("KERNEL32.DLL"), by_handle) << name << ": freeing never unloads it";
    char path[MAX_PATH];
    EXPECT_EQ(GetModuleFileNameA(by_handle, path, sizeof path), 30u);
    EXPECT_STREQ(path, "C:\\WINDOWS\\SYSTEM\\KERNEL32.DLL");
  }
  // Looked up through the library, the entry is the real call.
  ScopedMachineRoot root;
  ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::k98));
  auto get_free = reinterpret_cast<BOOL (*)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER)>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("KERNEL32.DLL"), "GetDiskFreeSpaceExA")));
  ASSERT_TRUE(platform::SetMachineDriveFreeBytes('c', 123456789));
  ULARGE_INTEGER free_bytes{}, total{}, total_free{};
  ASSERT_TRUE(get_free("C:\\", &free_bytes, &total, &total_free));
  EXPECT_EQ(free_bytes.QuadPart, 123456789u);
}

TEST(NtVersions, Nt351IsPlatformTwoVersion351Build1057) {
  ScopedMachineRoot root;
  ASSERT_EQ(platform::ParseWindowsVersion("NT351"), platform::WindowsVersion::kNt351);
  ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::kNt351));
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  ASSERT_TRUE(GetVersionExA(&version));
  EXPECT_EQ(version.dwPlatformId, VER_PLATFORM_WIN32_NT);
  EXPECT_EQ(version.dwMajorVersion, 3u);
  EXPECT_EQ(version.dwMinorVersion, 51u);
  EXPECT_EQ(version.dwBuildNumber & 0xFFFF, 1057u);
  EXPECT_EQ(GetVersion(), 3u | (51u << 8) | (1057u << 16));
}

TEST(ErrorText, SystemTextsEndInCarriageReturnAndLineFeed) {
  LPSTR allocated = nullptr;
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, ERROR_ACCESS_DENIED, 0, reinterpret_cast<LPSTR>(&allocated), 0, nullptr);
  ASSERT_NE(allocated, nullptr);
  EXPECT_EQ(std::string(allocated, length), "access denied\r\n");
  LocalFree(allocated);

  char buffer[8];
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, buffer, sizeof buffer, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  char roomy[128];
  DWORD written =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_CALL_NOT_IMPLEMENTED, 0, roomy, sizeof roomy, nullptr);
  EXPECT_GT(written, 2u);
  EXPECT_EQ(written, std::strlen(roomy));
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0xDEAD, 0, roomy, sizeof roomy, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
}

// Registers itself as a service process when asked to, tells the parent, and runs on.
INKHOST_CHILD_MAIN(session_user_program) {
  if (args.at(0) == "service") {
    auto register_service = reinterpret_cast<DWORD (*)(DWORD, DWORD)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("KERNEL32.DLL"), "RegisterServiceProcess")));
    if (!register_service || register_service(0, RSP_SIMPLE_SERVICE) != 1) return 2;
  }
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, args.at(1).c_str());
  if (!ready) return 3;
  SetEvent(ready);
  Sleep(INFINITE);
  return 0;
}

// Starts this program as a child; `environment`, when given, is its whole
// environment block; `id`, when given, gets the child's process id.
HANDLE start_self(const std::string& arguments, const std::string* environment = nullptr, pid_t* id = nullptr) {
  std::string line = "\"" + std::filesystem::read_symlink("/proc/self/exe").string() + "\" --child " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION information{};
  void* block = environment ? const_cast<char*>(environment->c_str()) : nullptr;
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, block, nullptr, &startup, &information))
    return nullptr;
  CloseHandle(information.hThread);
  if (id) *id = static_cast<pid_t>(information.dwProcessId);
  return information.hProcess;
}

TEST(Session, LogOffEndsTheUsersProgramsButNotRegisteredServiceProcesses) {
  ScopedMachineRoot root;
  ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::k98));
  HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, "session-ready");
  HANDLE plain = start_self("session_user_program plain session-ready");
  ASSERT_NE(plain, nullptr);
  ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
  HANDLE marked = start_self("session_user_program service session-ready");
  ASSERT_NE(marked, nullptr);
  ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);

  EXPECT_EQ(platform::LogOffMachineUser(), 1);
  EXPECT_EQ(WaitForSingleObject(plain, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(marked, 300), static_cast<DWORD>(WAIT_TIMEOUT));
  TerminateProcess(marked, 0);
  WaitForSingleObject(marked, 10000);
  CloseHandle(plain);
  CloseHandle(marked);
  CloseHandle(ready);
}

// This process's environment as a block, with the account the service manager gives its services.
std::string environment_as_system_account() {
  std::string block;
  for (char** variable = environ; *variable; ++variable) {
    if (std::strncmp(*variable, "INKHOST_ACCOUNT=", 16) == 0) continue;
    block.append(*variable).push_back('\0');
  }
  block.append("INKHOST_ACCOUNT=system").push_back('\0');
  return block;  // the string's own terminator ends the block
}

TEST(Session, PowerOffEndsEveryProgramOfTheMachineAndNoneOfAnother) {
  ScopedMachineRoot other;
  HANDLE other_ready = CreateEventA(nullptr, FALSE, FALSE, "power-off-ready");
  HANDLE of_another_machine = start_self("session_user_program plain power-off-ready");
  ASSERT_NE(of_another_machine, nullptr);
  ASSERT_EQ(WaitForSingleObject(other_ready, 20000), WAIT_OBJECT_0);
  {
    ScopedMachineRoot root;
    ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::k98));
    HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, "power-off-ready");
    const std::string as_system = environment_as_system_account();
    const struct {
      const char* what;
      const char* arguments;
      const std::string* environment;
    } programs[] = {
        {"a program of the user", "session_user_program plain power-off-ready", nullptr},
        {"a registered service process", "session_user_program service power-off-ready", nullptr},
        {"a program of the system account (a service)", "session_user_program plain power-off-ready", &as_system},
    };
    std::vector<HANDLE> started;
    for (const auto& program : programs) {
      started.push_back(start_self(program.arguments, program.environment));
      ASSERT_NE(started.back(), nullptr) << program.what;
      ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0) << program.what;
    }

    EXPECT_EQ(platform::PowerOffMachine(), 3);
    for (std::size_t i = 0; i < started.size(); ++i) {
      EXPECT_EQ(WaitForSingleObject(started[i], 10000), WAIT_OBJECT_0) << programs[i].what;
      CloseHandle(started[i]);
    }
    EXPECT_EQ(platform::PowerOffMachine(), 0) << "nothing is left to end";
    CloseHandle(ready);
  }
  EXPECT_EQ(WaitForSingleObject(of_another_machine, 300), static_cast<DWORD>(WAIT_TIMEOUT));
  TerminateProcess(of_another_machine, 0);
  WaitForSingleObject(of_another_machine, 10000);
  CloseHandle(of_another_machine);
  CloseHandle(other_ready);
}

// Sets an environment variable (or takes it away) for the life of the object,
// so that a child started meanwhile starts with it; then puts back what was there.
class StartVariable {
 public:
  StartVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  ~StartVariable() {
    if (previous_) setenv(name_, previous_->c_str(), 1);
    else unsetenv(name_);
  }
  StartVariable(const StartVariable&) = delete;
  StartVariable& operator=(const StartVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

// The root identity in the previous build's form: the folder's device and
// inode, "device:inode", without a name.
std::string PreviousBuildIdentity(const std::filesystem::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return "";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// A program of an earlier build carries no root identity: it is judged by the
// folder its root's name names, and only an absolute name can say which. One
// of the previous build carries the folder's device and inode, which say
// which whatever its root's name names now.
TEST(Session, PowerOffJudgesAProgramByTheRootItStartedIn) {
  ScopedMachineRoot root;
  ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::k98));
  HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, "judged-ready");
  const std::string relative_root = std::filesystem::relative(root.path(), std::filesystem::current_path()).string();
  ASSERT_FALSE(relative_root.empty());
  const auto elsewhere = root.path() / "another-root";
  ASSERT_TRUE(std::filesystem::create_directories(elsewhere));
  const std::string another_folder = PreviousBuildIdentity(elsewhere);
  const struct {
    const char* what;
    std::optional<std::string> root_name;  // nullopt: started by CreateProcess
    bool ended;
    // In the start environment of a program not started by CreateProcess.
    std::optional<std::string> identity = std::nullopt;
  } programs[] = {
      {"a program started by CreateProcess, with the root's identity", std::nullopt, true},
      {"a program of an earlier build, with the root's absolute name", root.path().string(), true},
      {"a program of an earlier build, with a name of the root relative to its folder", relative_root, false},
      {"a program of the previous build in another root, whose name names this root now", root.path().string(), false,
       another_folder},
  };
  std::vector<std::unique_ptr<platform::internal::ProcessDescriptor>> started;
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (const auto& program : programs) {
    pid_t id = 0;
    if (!program.root_name) {
      HANDLE handle = start_self("session_user_program plain judged-ready", nullptr, &id);
      ASSERT_NE(handle, nullptr) << program.what;
      CloseHandle(handle);
    } else {
      StartVariable root_name(platform::kMachineRootVariable, program.root_name);
      StartVariable account(platform::kAccountVariable, "user");
      StartVariable identity(platform::kMachineRootIdentityVariable, program.identity);
      children.push_back(
          std::make_unique<ChildProcess>("session_user_program", std::vector<std::string>{"plain", "judged-ready"}));
      id = children.back()->pid();
    }
    started.push_back(std::make_unique<platform::internal::ProcessDescriptor>(id));
    ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0) << program.what;
  }

  EXPECT_EQ(platform::PowerOffMachine(), 2);
  for (std::size_t i = 0; i < started.size(); ++i) {
    bool running = started[i]->Running();
    for (int tries = 0; running && programs[i].ended && tries < 1000; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      running = started[i]->Running();
    }
    EXPECT_EQ(running, !programs[i].ended) << programs[i].what;
  }
  CloseHandle(ready);
}

// A scenario that cannot be played here ends with this code and says why.
constexpr int kScenarioSkipped = 77;

// Runs a scenario of this program as the first process of a PID namespace of
// its own (and a user namespace, so that no privilege is needed), where a
// power-off sees only the scenario's processes; its words on failure.
void RunInPidNamespace(const std::string& scenario) {
  if (platform::testing::RunProgram("/usr/bin/unshare", {"-rpf", "--mount-proc", "true"}).exit_code != 0)
    GTEST_SKIP() << "no PID namespace for this user here";
  const auto run = platform::testing::RunProgram(
      "/usr/bin/unshare",
      {"-rpf", "--mount-proc", std::filesystem::read_symlink("/proc/self/exe").string(), "--child", scenario});
  if (run.exit_code == kScenarioSkipped) GTEST_SKIP() << run.output;
  EXPECT_EQ(run.exit_code, 0) << run.output;
}

int ScenarioFailed(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  return 1;
}

int ScenarioSkipped(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  return kScenarioSkipped;
}

// A power-off of a root and how many programs it must end.
struct PowerOff {
  const char* what;
  std::filesystem::path root;
  int ended;
};

// Powers off each root in turn; what went wrong, or nothing.
std::optional<std::string> PowerOffInTurn(const std::vector<PowerOff>& power_offs) {
  for (const auto& power_off : power_offs) {
    platform::SetMachineRoot(power_off.root);
    const int ended = platform::PowerOffMachine();
    if (ended != power_off.ended)
      return std::string(power_off.what) + " ended " + std::to_string(ended) + " programs, not " +
             std::to_string(power_off.ended);
  }
  return std::nullopt;
}

// A program started through the link `current` while it named r1, after the
// link was changed to name r2.
INKHOST_CHILD_MAIN(power_off_after_the_root_link_moved) {
  namespace fs = std::filesystem;
  ScopedMachineRoot base;
  const fs::path r1 = base.path() / "r1", r2 = base.path() / "r2", link = base.path() / "current";
  fs::create_directories(r1);
  fs::create_directories(r2);
  fs::create_directory_symlink(r1, link);
  platform::SetMachineRoot(link);
  if (!platform::EnsureMachineRootLayout()) return ScenarioFailed("cannot lay out r1");
  HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, "link-ready");
  HANDLE program = start_self("session_user_program plain link-ready");
  if (!program || WaitForSingleObject(ready, 20000) != WAIT_OBJECT_0)
    return ScenarioFailed("the program did not start through the link");
  fs::create_directory_symlink(r2, base.path() / "next");
  fs::rename(base.path() / "next", link);
  const std::vector<PowerOff> power_offs = {
      {"r2's power-off", r2, 0},
      {"the power-off through the link, which names r2 now", link, 0},
      {"r1's power-off", r1, 1},
  };
  if (const auto failure = PowerOffInTurn(power_offs)) return ScenarioFailed(*failure);
  if (WaitForSingleObject(program, 10000) != WAIT_OBJECT_0)
    return ScenarioFailed("r1's power-off left the program running");
  CloseHandle(program);
  CloseHandle(ready);
  return 0;
}

TEST(Session, PowerOffEndsTheProgramsOfTheRootTheyStartedInWhereverALinkPointsNow) {
  RunInPidNamespace("power_off_after_the_root_link_moved");
}

// Programs started in root a, one of them by the previous build, after a was
// moved to a2: a2's power-off ends both.
INKHOST_CHILD_MAIN(power_off_after_the_root_moved) {
  namespace fs = std::filesystem;
  ScopedMachineRoot base;
  const fs::path a = base.path() / "a", a2 = base.path() / "a2";
  fs::create_directories(a);
  platform::SetMachineRoot(a);
  if (!platform::EnsureMachineRootLayout()) return ScenarioFailed("cannot lay out a");
  HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, "moved-ready");
  HANDLE program = start_self("session_user_program plain moved-ready");
  if (!program || WaitForSingleObject(ready, 20000) != WAIT_OBJECT_0)
    return ScenarioFailed("the program did not start");
  StartVariable account(platform::kAccountVariable, "user");
  StartVariable identity(platform::kMachineRootIdentityVariable, PreviousBuildIdentity(a));
  ChildProcess previous_build_program("session_user_program", {"plain", "moved-ready"});
  if (WaitForSingleObject(ready, 20000) != WAIT_OBJECT_0)
    return ScenarioFailed("the previous build's program did not start");
  fs::rename(a, a2);
  if (const auto failure = PowerOffInTurn({{"a2's power-off", a2, 2}})) return ScenarioFailed(*failure);
  if (WaitForSingleObject(program, 10000) != WAIT_OBJECT_0)
    return ScenarioFailed("a2's power-off left the program running");
  int code = 0;
  if (!previous_build_program.WaitFor(10000, code))
    return ScenarioFailed("a2's power-off left the previous build's program");
  CloseHandle(program);
  return 0;
}

TEST(Session, PowerOffEndsTheProgramsOfARootMovedSinceTheyStarted) {
  RunInPidNamespace("power_off_after_the_root_moved");
}

// A program of the machine that holds nothing open in its root (a program
// holding a file there would keep the removed root's inode from coming back).
INKHOST_CHILD_MAIN(session_quiet_program) {
  for (;;) pause();
}

// Waits (bounded) until the process runs this program as the child `scenario`.
bool WaitUntilRunning(pid_t pid, const std::string& scenario) {
  for (int tries = 0; tries < 2000; ++tries) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    const std::string words((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (words.find(std::string("--child") + '\0' + scenario) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

ino_t InodeOf(const std::filesystem::path& folder) {
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Root a is removed while its program runs, and folders are made beside it
// until one gets a's inode again: root b. b's power-off ends b's own program
// and leaves a's.
INKHOST_CHILD_MAIN(power_off_of_a_root_made_with_a_removed_roots_inode) {
  namespace fs = std::filesystem;
  ScopedMachineRoot base;
  // A fresh parent folder: ext4 gives a freed inode of its group to the next folder made there.
  const fs::path parent = base.path() / "roots", a = parent / "a";
  fs::create_directories(a);
  platform::SetMachineRoot(a);
  if (!platform::EnsureMachineRootLayout()) return ScenarioFailed("cannot lay out root a");
  pid_t a_program_id = 0;
  HANDLE a_program = start_self("session_quiet_program", nullptr, &a_program_id);
  if (!a_program || !WaitUntilRunning(a_program_id, "session_quiet_program"))
    return ScenarioFailed("a's program did not start");
  const ino_t a_inode = InodeOf(a);
  fs::remove_all(a);
  // The folders in a were freed with it: folders that missed are kept, so
  // that the next one takes the next free inode rather than the missed one.
  fs::path b;
  for (int tries = 0; tries < 256 && b.empty(); ++tries) {
    const fs::path made = parent / ("b" + std::to_string(tries));
    fs::create_directory(made);
    if (InodeOf(made) == a_inode) b = made;
  }
  if (b.empty()) {
    TerminateProcess(a_program, 0);
    return ScenarioSkipped("this file system (" + parent.string() +
                           "): no folder of 256 got the removed root's inode again (the file system numbers folders "
                           "afresh, or another program on this computer took the freed inode first)");
  }
  platform::SetMachineRoot(b);
  if (!platform::EnsureMachineRootLayout()) return ScenarioFailed("cannot lay out root b");
  pid_t b_program_id = 0;
  HANDLE b_program = start_self("session_quiet_program", nullptr, &b_program_id);
  if (!b_program || !WaitUntilRunning(b_program_id, "session_quiet_program"))
    return ScenarioFailed("b's program did not start");
  const int ended = platform::PowerOffMachine();
  if (WaitForSingleObject(b_program, 10000) != WAIT_OBJECT_0) return ScenarioFailed("b's power-off left b's program");
  if (WaitForSingleObject(a_program, 300) != static_cast<DWORD>(WAIT_TIMEOUT))
    return ScenarioFailed("b's power-off ended the program of the removed root a, whose inode b got");
  if (ended != 1) return ScenarioFailed("b's power-off ended " + std::to_string(ended) + " programs, not 1");
  TerminateProcess(a_program, 0);
  WaitForSingleObject(a_program, 10000);
  CloseHandle(a_program);
  CloseHandle(b_program);
  return 0;
}

TEST(Session, PowerOffOfARootMadeWithARemovedRootsInodeLeavesThatRootsPrograms) {
  RunInPidNamespace("power_off_of_a_root_made_with_a_removed_roots_inode");
}

// A program of the root it was started in that starts a helper with the
// root's name changed to `args[0]`, by other means than CreateProcess (the
// helper inherits the starter's root identity), and runs on.
INKHOST_CHILD_MAIN(session_helper_starter) {
  setenv(platform::kMachineRootVariable, args.at(0).c_str(), 1);
  new ChildProcess("session_user_program", {"plain", args.at(1)});  // outlives the starter when it is ended
  for (;;) pause();
}

// A program of root a starts a helper in root b: the helper is b's.
INKHOST_CHILD_MAIN(power_off_of_a_helper_started_with_another_roots_name) {
  namespace fs = std::filesystem;
  ScopedMachineRoot base;
  const fs::path a = base.path() / "a", b = base.path() / "b";
  fs::create_directories(a);
  fs::create_directories(b);
  platform::SetMachineRoot(b);
  if (!platform::EnsureMachineRootLayout()) return ScenarioFailed("cannot lay out root b");
  HANDLE helper_ready = CreateEventA(nullptr, FALSE, FALSE, "helper-ready");
  platform::SetMachineRoot(a);
  if (!platform::EnsureMachineRootLayout()) return ScenarioFailed("cannot lay out root a");
  HANDLE starter = start_self("session_helper_starter " + b.string() + " helper-ready");
  if (!starter || !helper_ready || WaitForSingleObject(helper_ready, 20000) != WAIT_OBJECT_0)
    return ScenarioFailed("the helper did not start in b");
  const std::vector<PowerOff> power_offs = {
      {"b's power-off (the helper)", b, 1},
      {"a's power-off (the starter)", a, 1},
  };
  if (const auto failure = PowerOffInTurn(power_offs)) return ScenarioFailed(*failure);
  if (WaitForSingleObject(starter, 10000) != WAIT_OBJECT_0) return ScenarioFailed("a's power-off left the starter");
  CloseHandle(starter);
  CloseHandle(helper_ready);
  return 0;
}

TEST(Session, PowerOffEndsAHelperStartedWithAnotherRootsNameAsThatRootsProgram) {
  RunInPidNamespace("power_off_of_a_helper_started_with_another_roots_name");
}

// Powers the machine off, stopping before it ends each program it judged the
// machine's; the exit code is the number it ended.
INKHOST_CHILD_MAIN(power_off_stopping_before_each_end) {
  platform::StopBeforeEndingPrograms(true);
  return platform::PowerOffMachine();
}

// A process of no machine: it runs until it is killed.
INKHOST_CHILD_MAIN(session_bystander) {
  for (;;) pause();
}

bool WriteProcFile(const char* path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

// Waits (bounded) until the child has stopped itself.
bool WaitUntilStopped(pid_t child) {
  for (int tries = 0; tries < 2000; ++tries) {
    int status = 0;
    const pid_t changed = waitpid(child, &status, WUNTRACED | WNOHANG);
    if (changed == child) return WIFSTOPPED(status);
    if (changed < 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A power-off is held after it judged a program of the machine and before it
// ends it; meanwhile that program ends and its id goes to a process of no
// machine (the namespace's next id is set for it).
INKHOST_CHILD_MAIN(power_off_while_the_id_passes_on) {
  ScopedMachineRoot root;
  HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, "reuse-ready");
  pid_t id = 0;
  HANDLE program = start_self("session_user_program plain reuse-ready", nullptr, &id);
  if (!program || WaitForSingleObject(ready, 20000) != WAIT_OBJECT_0)
    return ScenarioFailed("the program did not start");
  ChildProcess power_off("power_off_stopping_before_each_end");
  if (!WaitUntilStopped(power_off.pid())) return ScenarioFailed("the power-off did not stop before its first end");
  TerminateProcess(program, 0);
  if (WaitForSingleObject(program, 10000) != WAIT_OBJECT_0) return ScenarioFailed("the program did not end");
  CloseHandle(program);
  StartVariable no_account(platform::kAccountVariable, std::nullopt);
  std::unique_ptr<ChildProcess> bystander;
  for (int tries = 0; tries < 3 && (!bystander || bystander->pid() != id); ++tries) {
    bystander.reset();
    if (!WriteProcFile("/proc/sys/kernel/ns_last_pid", std::to_string(id - 1)))
      return ScenarioFailed("cannot set the namespace's next process id");
    bystander = std::make_unique<ChildProcess>("session_bystander");
  }
  if (bystander->pid() != id) return ScenarioFailed("the program's id did not pass to the bystander");
  kill(power_off.pid(), SIGCONT);
  int ended = -1;
  if (!power_off.WaitFor(20000, ended)) return ScenarioFailed("the power-off did not end");
  int code = 0;
  if (bystander->WaitFor(300, code)) return ScenarioFailed("the power-off killed the process that got the id");
  if (ended != 0) return ScenarioFailed("the power-off counted " + std::to_string(ended) + " programs ended, not 0");
  CloseHandle(ready);
  return 0;
}

TEST(Session, PowerOffNeverEndsTheProcessThatGotTheIdOfAProgramThatEnded) {
  RunInPidNamespace("power_off_while_the_id_passes_on");
}

TEST(Session, RunServicesProgramsStartWithTheMachine) {
  ScopedMachineRoot root;
  ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::k98));
  HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, "runservices-ready");
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices", &key),
            ERROR_SUCCESS);
  std::string line = "\"" + std::filesystem::read_symlink("/proc/self/exe").string() +
                     "\" --child session_user_program plain runservices-ready";
  ASSERT_EQ(RegSetValueExA(key, "Agent", 0, REG_SZ, reinterpret_cast<const BYTE*>(line.c_str()),
                           static_cast<DWORD>(line.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(platform::StartRunServicesPrograms(), 1);
  EXPECT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
  // It runs as the machine user: a log-off ends it.
  EXPECT_EQ(platform::LogOffMachineUser(), 1);
  CloseHandle(ready);
}

}  // namespace
