/*
 * Drives the agent functions on a scratch machine: the thread message that ends the Windows 95
 * agent, the NT service from creation to deletion, and the launch of a program. The agent key is
 * the input for both kinds of agent, so the tests write it before the call. The service tests run
 * a real probe program through the service manager, which makes them wait on states and time
 * limits, and they read the setup log to tell a normal stop from one that was given up.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "agent/agent_control.h"
#include "common/registry/registry.h"
#include "logs/setup_log.h"
#include "platform/file_system.h"
#include "platform/path_mapping.h"
#include "platform/registry.h"
#include "platform/services/internal/service_table.h"
#include "platform/services/services.h"
#include "platform/system_info.h"
#include "platform/testing/child_process.h"
#include "platform/threads.h"
#include "platform/ui/messages.h"
#include "platform/ui/ui_types.h"
#include "tests/log_reading.h"

namespace linkinstall {
namespace {

// Resolving /proc/self/exe finds the probe beside the test binary whatever the working directory
// is.
std::filesystem::path ProbePath() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "svcprobe";
}

// Polls every 10 ms for about 20 seconds at most and returns the last status, whether the state
// was reached or not, so the caller has to compare it.
SERVICE_STATUS WaitForState(SC_HANDLE service, DWORD state) {
  SERVICE_STATUS status{};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (QueryServiceStatus(service, &status) && status.dwCurrentState != state &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status;
}

bool ServiceExists(const char* name) {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = OpenServiceA(manager, name, SERVICE_QUERY_STATUS);
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return service != nullptr;
}

void WriteAgentKey(const char* path, const char* name, const char* display) {
  Registry key(HKEY_LOCAL_MACHINE, kAgentKey, TRUE);
  key.SetString("WardexNTExePath", path);
  key.SetString("WardeNTInternalName", name);
  key.SetString("WardexNTDisplayedName", display);
}

// The root is declared before the log so that it exists when the log is opened and outlives it on
// destruction.
struct AgentFixture {
  platform::testing::ScopedMachineRoot root;
  SetupLog log;
  AgentFixture() {
    platform::SetMachineWindowsVersion(platform::WindowsVersion::kNt4);
    log.Open("C:\\setup.log");
  }
  std::string Logged() const { return testing::ReadMachineFile("C:\\setup.log"); }
};

TEST(Agent95, ThreadIdFromTheKeyGetsWmQuit) {
  AgentFixture f;
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // this thread gets its queue
  DWORD id = 0;
  EXPECT_FALSE(ReadAgent95ThreadId(id));  // no key
  const struct {
    std::string text;
    bool read;
  } cases[] = {{"", false}, {"zz", false}, {"000004d2", true}};
  // The text is read as hexadecimal: 000004d2 is 4 * 256 + 13 * 16 + 2 = 1234. An empty or
  // non-hexadecimal text is refused.
  for (const auto& c : cases) {
    Registry(HKEY_LOCAL_MACHINE, kAgentKey, TRUE).SetString("MainThreadID", c.text.c_str());
    EXPECT_EQ(ReadAgent95ThreadId(id) != FALSE, c.read) << c.text;
  }
  EXPECT_EQ(id, 1234u);
  char own[16];
  // The test puts its own thread id in the key, so the WM_QUIT lands in its own queue and can be
  // picked up.
  std::snprintf(own, sizeof own, "%08x", static_cast<unsigned>(GetCurrentThreadId()));
  Registry(HKEY_LOCAL_MACHINE, kAgentKey, TRUE).SetString("MainThreadID", own);
  EXPECT_TRUE(ControlAgent95(0));
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  Registry(HKEY_LOCAL_MACHINE, kAgentKey, TRUE).SetString("MainThreadID", "");
  // With no thread id there is nothing to stop, which counts as success, and no message is posted.
  EXPECT_TRUE(ControlAgent95(0));
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

// The key may name only the installer's own service.
TEST(AgentService, KeyValuesOtherThanOursAreRefused) {
  AgentFixture f;
  const struct {
    const char* path;
    const char* name;
    const char* display;
  } cases[] = {
      {"C:\\Quarn\\wardexnt.exe", "Wardex", ""},
      {"C:\\Quarn\\wardexnt.exe", "", "Quarn Printer Wardex"},
      {"C:\\Quarn\\wardexnt.exe", "Spooler", "Quarn Printer Wardex"},
      {"C:\\Temp\\evil.exe", "Wardex", "Quarn Printer Wardex"},
      {"C:\\Quarn\\wardexnt.exe", "Wardex", "Other"},
  };
  // The rows fail in turn on an empty display name, an empty internal name, a foreign internal
  // name, a foreign folder and a foreign display name.
  for (const auto& c : cases) {
    WriteAgentKey(c.path, c.name, c.display);
    EXPECT_FALSE(ControlAgentService(1, "C:\\Quarn", f.log)) << c.path << " " << c.name << " " << c.display;
    EXPECT_FALSE(ServiceExists(c.name[0] ? c.name : "Wardex"));
  }
  EXPECT_NE(f.Logged().find("ControlAgentService: The agent key names another service: Spooler, "),
            std::string::npos);
}

TEST(AgentService, CreatedStartedStoppedAndDeleted) {
  AgentFixture f;
  CreateDirectoryA("C:\\Quarn", nullptr);
  const auto folder = platform::HostPathFromWindowsPath("C:\\Quarn", false);
  ASSERT_TRUE(folder.has_value());
  // The probe takes the agent's place under the name wardexnt, and the start below has to reach it
  // through the key's wardexnt.exe.
  std::filesystem::copy_file(ProbePath(), *folder / "wardexnt");
  WriteAgentKey("C:\\Quarn\\wardexnt.exe", "Wardex", "Quarn Printer Wardex");
  ASSERT_TRUE(ControlAgentService(1, "C:\\Quarn", f.log));
  {
    Registry service(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Wardex");
    EXPECT_EQ(service.GetDword("Start", 0), SERVICE_AUTO_START);
    EXPECT_EQ(service.GetDword("Type", 0), SERVICE_WIN32_OWN_PROCESS);
    EXPECT_EQ(service.GetString("ObjectName", ""), "LocalSystem");
  }
  ASSERT_TRUE(StartAgentService("Wardex"));
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = OpenServiceA(manager, "Wardex", SERVICE_QUERY_STATUS);
  EXPECT_EQ(WaitForState(service, SERVICE_RUNNING).dwCurrentState, SERVICE_RUNNING);
  // A deleted service goes away when its last handle is closed, so these have to be closed before
  // the deletion is checked.
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  // Argument 0 stops the running service and deletes it, where 1 created it without starting it.
  EXPECT_TRUE(ControlAgentService(0, "C:\\Quarn", f.log, {50, 5000}));
  EXPECT_FALSE(ServiceExists("Wardex"));
  EXPECT_EQ(f.Logged().find("Service did not stop."), std::string::npos);
  // A stopped service is deleted at once.
  ASSERT_TRUE(ControlAgentService(1, "C:\\Quarn", f.log));
  EXPECT_TRUE(DeleteAgentService("Wardex", f.log));
  EXPECT_FALSE(ServiceExists("Wardex"));
  EXPECT_FALSE(DeleteAgentService("Wardex", f.log));
}

TEST(AgentService, AStuckServiceIsWaitedForAWhileAndDeletedAllTheSame) {
  AgentFixture f;
  const std::string probe = ProbePath().string();
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = CreateServiceA(manager, "stuck", "Stuck", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                     SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, probe.c_str(), nullptr, nullptr,
                                     nullptr, nullptr, nullptr);
  ASSERT_NE(service, nullptr);
  const char* args[] = {"--stuck-stop"};
  ASSERT_TRUE(StartServiceA(service, 1, args));
  ASSERT_EQ(WaitForState(service, SERVICE_RUNNING).dwCurrentState, SERVICE_RUNNING);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(DeleteAgentService("stuck", f.log, {50, 400}));
  // The service never reaches the stopped state, so a return well within 10 seconds shows that the
  // wait gives up.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_NE(f.Logged().find("Service did not stop.\r\n"), std::string::npos);
  // The probe never stops by itself: it is ended here by its pid.
  for (const auto& record : platform::services::ReadServiceTable()) {
    // A pid of 0 would make kill signal the test's own process group, so such records are passed
    // over.
    if (record.name == "stuck" && record.pid > 0) kill(static_cast<pid_t>(record.pid), SIGKILL);
  }
  // The handle is kept open until here because the state is still read through it after the
  // deletion.
  WaitForState(service, SERVICE_STOPPED);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

// None of the three may start: an absolute path to a missing file, a bare name and a relative
// path.
TEST(LaunchProgram, OnlyAnExistingAbsolutePathStarts) {
  AgentFixture f;
  EXPECT_FALSE(LaunchProgram("C:\\none\\wardex95.exe"));
  EXPECT_FALSE(LaunchProgram("wardex95.exe"));
  EXPECT_FALSE(LaunchProgram("..\\wardex95.exe"));
}

}  // namespace
}  // namespace linkinstall
