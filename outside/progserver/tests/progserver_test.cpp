// progserver as a service of the service manager, with real processes.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/services/services.h"
#include "platform/system_info.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"

namespace {

using platform::testing::RunProgram;

// Each test works in its own machine root, set to NT 4 so that services exist. TearDown removes
// the service whatever the test left behind, and runs while root_ still stands; its result is not
// checked, as the service may already be gone.
class ProgserverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::InstallBuiltModules();
    ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::kNt4));
  }
  void TearDown() override { RunProgram(Program(), {"/R"}); }
  static std::filesystem::path Program() { return platform::SystemFolder() / "progserver"; }
  // State 0 is none of the SERVICE_* states, the lowest being SERVICE_STOPPED with 1, so it marks
  // a service that could not be opened.
  static SERVICE_STATUS Status() {
    SERVICE_STATUS status{};
    status.dwCurrentState = 0;
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = manager ? OpenServiceA(manager, "AGPPE_XE_PVJ_64", SERVICE_QUERY_STATUS) : nullptr;
    if (service) QueryServiceStatus(service, &status);
    if (service) CloseServiceHandle(service);
    if (manager) CloseServiceHandle(manager);
    return status;
  }
  // The service logs "in process N" before it reports running, so the line is there once /IS has
  // returned 0. The last match belongs to the latest start; 11 is the length of the searched
  // words, and stol stops after the digits.
  static pid_t ServerPid() {
    std::ifstream in(platform::StateFolder() / "progserver.log");
    std::stringstream text;
    text << in.rdbuf();
    auto log = text.str();
    auto at = log.rfind("in process ");
    return at == std::string::npos ? 0 : static_cast<pid_t>(std::stol(log.substr(at + 11)));
  }
  platform::testing::ScopedMachineRoot root_;
};

TEST_F(ProgserverTest, InstallRunsTheServiceAndRemoveLeavesNone) {
  auto run = RunProgram(Program(), {"/IS"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(Status().dwCurrentState, SERVICE_RUNNING);
  run = RunProgram(Program(), {"/IS"});  // again: already there and running
  EXPECT_EQ(run.exit_code, 0) << run.output;
  run = RunProgram(Program(), {"/R"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(Status().dwCurrentState, 0u) << "the service is still there";
  // With the service gone, /R fails on opening it: 1060 is ERROR_SERVICE_DOES_NOT_EXIST.
  run = RunProgram(Program(), {"/R"});
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.output.find("error 1060"), std::string::npos) << run.output;
}

TEST_F(ProgserverTest, AKilledServiceIsStoppedWithProcessAbortedWithinASecond) {
  ASSERT_EQ(RunProgram(Program(), {"/IS"}).exit_code, 0);
  pid_t pid = ServerPid();
  ASSERT_GT(pid, 0);
  // SIGKILL leaves the service no chance to report anything, so the stopped state and exit code
  // read below must come from the service manager's own watch on the process.
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  SERVICE_STATUS status = Status();
  while (status.dwCurrentState != SERVICE_STOPPED && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    status = Status();
  }
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(status.dwWin32ExitCode, ERROR_PROCESS_ABORTED);
}

TEST_F(ProgserverTest, RunByHandOrOnNinetyEightItRefuses) {
  // 1063 is the dispatcher's refusal of a process the service manager did not start.
  auto run = RunProgram(Program(), {});
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.output.find("error 1063"), std::string::npos) << run.output;
  // Windows 98 has no service manager, so opening it gives 120, ERROR_CALL_NOT_IMPLEMENTED.
  ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::k98));
  run = RunProgram(Program(), {"/IS"});
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.output.find("error 120"), std::string::npos) << run.output;
  // An unknown switch is a usage error with exit code 2, decided before any service call.
  run = RunProgram(Program(), {"/X"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.output.find("usage"), std::string::npos);
}

}  // namespace
