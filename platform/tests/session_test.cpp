// The built-in KERNEL32 library, the log-off, the power-off, the RunServices
// start, the system's error texts and the NT 3.51 version facts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/directories.h"
#include "platform/error_text.h"
#include "platform/last_error.h"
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
// environment block.
HANDLE start_self(const std::string& arguments, const std::string* environment = nullptr) {
  std::string line = "\"" + std::filesystem::read_symlink("/proc/self/exe").string() + "\" --child " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION information{};
  void* block = environment ? const_cast<char*>(environment->c_str()) : nullptr;
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, block, nullptr, &startup, &information))
    return nullptr;
  CloseHandle(information.hThread);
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
