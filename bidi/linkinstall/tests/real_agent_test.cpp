// The agent switched on and off with the real agent programs of the build:
// wardexnt as the service the installer creates, starts, stops and deletes,
// and a running wardex95 asked to end through the thread id it published.
// Both start the router stand-in KLRR, which the agent's key names.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "agent/agent_control.h"
#include "common/registry/registry.h"
#include "common/stacklayout/stacklayout.h"
#include "logs/setup_log.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/machine_root.h"
#include "platform/processes.h"
#include "platform/services/services.h"
#include "platform/sync.h"
#include "platform/system_info.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "tests/log_reading.h"

namespace linkinstall {
namespace {

// A machine with the built modules in its system folder, the router where
// only administrators may change it, and the agent program in C:\Quarn.
class RealAgentTest : public ::testing::Test {
 protected:
  void Prepare(platform::WindowsVersion version) {
    ASSERT_TRUE(platform::SetMachineWindowsVersion(version));
    platform::testing::InstallBuiltModules();
    ASSERT_TRUE(platform::SetMachineComputerName("HOSTA"));
    const auto router_folder = platform::MachineRoot() / "drive_c" / "Program Files" / "Quarn";
    std::filesystem::create_directories(router_folder);
    std::filesystem::create_symlink(platform::SystemFolder() / "KLRR", router_folder / "KLRR.EXE");
    ASSERT_TRUE(Registry(HKEY_LOCAL_MACHINE, stacklayout::kRouterKey, TRUE)
                    .SetString("EXEPath", "C:\\Program Files\\Quarn\\KLRR.EXE"));
    const auto agent_folder = platform::MachineRoot() / "drive_c" / "Quarn";
    std::filesystem::create_directories(agent_folder);
    std::filesystem::copy_file(platform::SystemFolder() / "wardexnt", agent_folder / "wardexnt");
    log_.Open("C:\\setup.log");
  }
  void TearDown() override {
    // Whatever router the agent left running is asked to go.
    HANDLE exit_event = CreateEventA(nullptr, TRUE, FALSE, "KLRREXE_ExitEvent");
    SetEvent(exit_event);
    Sleep(300);
    CloseHandle(exit_event);
  }
  std::string Logged() const { return testing::ReadMachineFile("C:\\setup.log"); }

  platform::testing::ScopedMachineRoot root_;
  SetupLog log_;
};

DWORD ServiceState(const char* name) {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = OpenServiceA(manager, name, SERVICE_QUERY_STATUS);
  SERVICE_STATUS status{};
  const bool queried = service && QueryServiceStatus(service, &status);
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return queried ? status.dwCurrentState : 0;
}

// The router stand-in's own log of what it was asked.
bool WaitForRouterLog(const std::string& text) {
  const auto path = platform::StateFolder() / "klrr" / "router.log";
  for (int i = 0; i < 1000; ++i) {
    std::ifstream in(path, std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (log.find(text) != std::string::npos) return true;
    Sleep(10);
  }
  return false;
}

bool WaitForServiceState(const char* name, DWORD state) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ServiceState(name) != state && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return ServiceState(name) == state;
}

TEST_F(RealAgentTest, WardexntIsCreatedStartedStoppedAndDeletedAsTheInstallersService) {
  Prepare(platform::WindowsVersion::kNt4);
  {
    Registry key(HKEY_LOCAL_MACHINE, kAgentKey, TRUE);
    key.SetString("WardexNTExePath", "C:\\Quarn\\wardexnt.exe");
    key.SetString("WardeNTInternalName", kAgentServiceName);
    key.SetString("WardexNTDisplayedName", kAgentDisplayName);
  }
  ASSERT_TRUE(ControlAgentService(1, "C:\\Quarn", log_));
  EXPECT_EQ(ServiceState(kAgentServiceName), static_cast<DWORD>(SERVICE_STOPPED));
  ASSERT_TRUE(StartAgentService(kAgentServiceName));
  ASSERT_TRUE(WaitForServiceState(kAgentServiceName, SERVICE_RUNNING));
  // wardexnt brought its router up; stopping the service asks it to go.
  EXPECT_TRUE(WaitForRouterLog("up "));
  EXPECT_TRUE(ControlAgentService(0, "C:\\Quarn", log_, {50, 20000}));
  EXPECT_EQ(ServiceState(kAgentServiceName), 0u) << "the service is deleted";
  EXPECT_EQ(Logged().find("Service did not stop."), std::string::npos);
  EXPECT_TRUE(WaitForRouterLog("exit")) << "the router was asked to exit";
  // Created again, it starts again: nothing of the first run is left over.
  ASSERT_TRUE(ControlAgentService(1, "C:\\Quarn", log_));
  ASSERT_TRUE(StartAgentService(kAgentServiceName));
  EXPECT_TRUE(WaitForServiceState(kAgentServiceName, SERVICE_RUNNING));
  EXPECT_TRUE(DeleteAgentService(kAgentServiceName, log_, {50, 20000}));
  EXPECT_EQ(ServiceState(kAgentServiceName), 0u);
}

TEST_F(RealAgentTest, ARunningWardex95EndsWhenTheInstallerSwitchesTheAgentOff) {
  Prepare(platform::WindowsVersion::k98);
  { Registry key(HKEY_LOCAL_MACHINE, kAgentKey, TRUE); }
  HANDLE quit_event = CreateEventA(nullptr, FALSE, FALSE, "KLRRWardex95QuitEvent");
  std::string command = "wardex95";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION agent{};
  ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &agent));
  CloseHandle(agent.hThread);
  DWORD id = 0;
  for (int i = 0; i < 2000 && !ReadAgent95ThreadId(id); ++i) Sleep(10);
  ASSERT_NE(id, 0u) << "wardex95 published no thread id";
  EXPECT_TRUE(ControlAgent95(0));
  const bool ended = WaitForSingleObject(agent.hProcess, 20000) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(agent.hProcess, 9);
  CloseHandle(agent.hProcess);
  EXPECT_TRUE(ended) << "wardex95 did not end";
  EXPECT_EQ(WaitForSingleObject(quit_event, 0), WAIT_OBJECT_0) << "KLRRWardex95QuitEvent";
  CloseHandle(quit_event);
  // The agent cleared its thread id on the way out: a second switch-off posts nothing.
  EXPECT_FALSE(ReadAgent95ThreadId(id));
  EXPECT_TRUE(ControlAgent95(0));
}

}  // namespace
}  // namespace linkinstall
