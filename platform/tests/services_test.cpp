// The service manager with real service processes in a temporary machine root.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/services/services.h"
#include "platform/system_info.h"
#include "platform/testing/child_process.h"

namespace {

using platform::testing::ScopedMachineRoot;

// Follows services through their life with the service_probe program as the service: creation in
// the registry, start, stop, sudden death, deletion and failed starts. The fixture lays out a
// temporary machine root set to NT 4 and opens the manager; tests then register the probe, start
// it and poll until the expected state or a deadline. The probe helps by writing its pid to a file
// before it reports RUNNING. One test starts it from a child process instead, because there the
// probe freezes whoever started it.
std::filesystem::path ProbeProgram() { return platform::testing::TestModuleBuildFolder() / "service_probe"; }

// Holds one handle and closes it at the end of the scope; null, as a failed open or create returns
// it, is left alone.
struct ScHandle {
  SC_HANDLE handle = nullptr;
  ~ScHandle() {
    if (handle) CloseServiceHandle(handle);
  }
};

// Starts the service "probe", which stops itself with exit code 1068 while this
// starter is held still; exits 0 when StartService succeeded, else with the low
// byte of its error.
INKHOST_CHILD_MAIN(start_probe_that_stops_at_once) {
  // Has to be set before StartServiceA, since the launched probe finds the variable in the
  // environment it gets from this process. Setting it in a child keeps it out of the other tests'
  // probes.
  setenv("PROBE_STOPS_WHILE_ITS_STARTER_IS_HELD", "1068", 1);
  ScHandle manager{OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)};
  ScHandle service{manager.handle ? OpenServiceA(manager.handle, "probe", SERVICE_ALL_ACCESS) : nullptr};
  // 100 marks a failed setup, apart from the result of StartService, whose errors are cut to one
  // byte: 1053 gives 29.
  if (!service.handle) return 100;
  return StartServiceA(service.handle, 0, nullptr) ? 0 : static_cast<int>(GetLastError() & 0xFF);
}

class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::EnsureMachineRootLayout());
    ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::kNt4));
    manager_.handle = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager_.handle, nullptr);
  }
  // Sends STOP and waits up to 5 seconds. The entries are not deleted here, because the machine
  // root they live in is temporary. The list names the two services this fixture's tests create,
  // so a test that uses a third name has to add it.
  void TearDown() override {
    // No service outlives its test.
    for (const char* name : {"probe", "Probe Two"}) {
      SC_HANDLE service = OpenServiceA(manager_.handle, name, SERVICE_ALL_ACCESS);
      if (!service) continue;
      SERVICE_STATUS status{};
      if (QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED) {
        ControlService(service, SERVICE_CONTROL_STOP, &status);
        WaitForState(service, SERVICE_STOPPED);
      }
      CloseServiceHandle(service);
    }
  }

  // Uses the name as display name too and passes the image path on exactly as given, unquoted. The
  // caller owns the handle, which is null when creation is refused.
  SC_HANDLE Create(const char* name, const std::string& image) {
    return CreateServiceA(manager_.handle, name, name, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                          SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, image.c_str(), nullptr, nullptr, nullptr,
                          nullptr, nullptr);
  }

  // Returns the last status read even when time runs out, so the caller has to check the state.
  // The status is read at least once, however short the timeout.
  static SERVICE_STATUS WaitForState(SC_HANDLE service, DWORD state, int timeout_ms = 5000) {
    SERVICE_STATUS status{};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (QueryServiceStatus(service, &status) && status.dwCurrentState != state &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return status;
  }

  // Reads the first number of the file; the argument count after it is ignored. Gives 0 when the
  // file is missing or not yet written, which callers must rule out before using it with kill.
  static pid_t ProbePid() {
    pid_t pid = 0;
    std::ifstream(platform::StateFolder() / "service_probe.pid") >> pid;
    return pid;
  }

  // Declared before the manager handle, so that the handle is closed first.
  ScopedMachineRoot root_;
  ScHandle manager_;
};

TEST_F(ServicesTest, CreateWritesTheKeyAndADuplicateIsRefused) {
  ScHandle service{Create("probe", ProbeProgram().string())};
  ASSERT_NE(service.handle, nullptr);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\probe", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  for (const char* value : {"Type", "Start", "ErrorControl", "ImagePath", "DisplayName", "ObjectName"}) {
    // Without a buffer the call only tells whether the value exists; the contents are not checked.
    EXPECT_EQ(RegQueryValueExA(key, value, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS) << value;
  }
  RegCloseKey(key);
  // Differs from the first name in case alone, so this also shows that service names are compared
  // without regard to case.
  EXPECT_EQ(Create("PROBE", ProbeProgram().string()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_EXISTS);
  SERVICE_STATUS status{};
  ASSERT_TRUE(QueryServiceStatus(service.handle, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
}

TEST_F(ServicesTest, AKeyWithoutTypeIsNoService) {
  HKEY key = nullptr;
  // The key exists but lacks the Type value that CreateService writes. Opening it must fail as if
  // there were no key at all.
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\Enum", &key), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(OpenServiceA(manager_.handle, "Enum", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST_F(ServicesTest, StartRunsTheServiceAndStopEndsIt) {
  ScHandle service{Create("probe", ProbeProgram().string())};
  ASSERT_NE(service.handle, nullptr);
  ASSERT_TRUE(StartServiceA(service.handle, 0, nullptr)) << GetLastError();
  SERVICE_STATUS status = WaitForState(service.handle, SERVICE_RUNNING);
  EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
  // The wait for RUNNING above comes first, so this second start meets a service that is up and
  // not one still on its way.
  EXPECT_FALSE(StartServiceA(service.handle, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);
  ASSERT_TRUE(ControlService(service.handle, SERVICE_CONTROL_STOP, &status)) << GetLastError();
  status = WaitForState(service.handle, SERVICE_STOPPED);
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  // The probe reports 0 itself when it stops on request; a process that died would leave
  // ERROR_PROCESS_ABORTED instead.
  EXPECT_EQ(status.dwWin32ExitCode, 0u);
  EXPECT_FALSE(ControlService(service.handle, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);
}

// A machine root whose runtime sockets have paths far longer than a socket
// address holds.
class ServicesUnderADeepRootTest : public ServicesTest {
 protected:
  // Built after the base class's root_ but before SetUp runs, so the layout and the manager are
  // set up with this longer root in place. A Unix socket address on Linux holds 108 bytes of path.
  ScopedMachineRoot deep_root_{200};
};

// Goes through both a start and a stop because they use different sockets: one wakes the waiting
// StartService, the other carries the control to the service.
TEST_F(ServicesUnderADeepRootTest, StartRunsTheServiceAndStopEndsIt) {
  ScHandle service{Create("probe", ProbeProgram().string())};
  ASSERT_NE(service.handle, nullptr);
  ASSERT_TRUE(StartServiceA(service.handle, 0, nullptr)) << GetLastError();
  SERVICE_STATUS status = WaitForState(service.handle, SERVICE_RUNNING);
  EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
  ASSERT_TRUE(ControlService(service.handle, SERVICE_CONTROL_STOP, &status)) << GetLastError();
  status = WaitForState(service.handle, SERVICE_STOPPED);
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(status.dwWin32ExitCode, 0u);
}

TEST_F(ServicesTest, AServiceThatStopsBeforeItsStarterLooksKeepsItsExitCode) {
  // The service connects, then reports STOPPED with its own exit code before
  // StartService reads the table again: the start succeeded, and the exit
  // code stays the service's.
  ScHandle service{Create("probe", ProbeProgram().string())};
  ASSERT_NE(service.handle, nullptr);
  // StartService has to run in a child: the probe sends SIGSTOP to its parent, which would
  // otherwise be the test itself.
  platform::testing::ChildProcess starter("start_probe_that_stops_at_once");
  int exit_code = -1;
  // The wait is bounded because a starter that is never continued would hang the test. SIGKILL
  // also ends a stopped process.
  if (!starter.WaitFor(60000, exit_code)) {
    starter.Kill();
    FAIL() << "StartService did not return within a minute";
  }
  EXPECT_EQ(exit_code, 0) << "StartService failed with an error whose low byte is " << exit_code;
  SERVICE_STATUS status = WaitForState(service.handle, SERVICE_STOPPED);
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  // 1068 is the number the starter put in the environment and the probe reported. A manager that
  // took the early end for a crash would have written 1067 over it.
  EXPECT_EQ(status.dwWin32ExitCode, 1068u);
}

TEST_F(ServicesTest, AnImagePathWithBlanksIsOneProgram) {
  // Registered unquoted, as installers do: it must not be split at the blank.
  auto folder = platform::DriveFolder('c') / "Program Files" / "Probe Tools";
  std::filesystem::create_directories(folder);
  // The copy goes into the folder that stands for drive C:, so the Windows path registered below
  // leads to it.
  std::filesystem::copy_file(ProbeProgram(), folder / "probe.exe");
  // Split at the first blank, the program would be "C:\Program", which does not exist, and the
  // start would fail.
  ScHandle service{Create("probe", "C:\\Program Files\\Probe Tools\\probe.exe")};
  ASSERT_NE(service.handle, nullptr);
  ASSERT_TRUE(StartServiceA(service.handle, 0, nullptr)) << GetLastError();
  EXPECT_EQ(WaitForState(service.handle, SERVICE_RUNNING).dwCurrentState, SERVICE_RUNNING);
}

TEST_F(ServicesTest, AKilledServiceIsStoppedWithProcessAborted) {
  ScHandle service{Create("probe", ProbeProgram().string())};
  ASSERT_TRUE(StartServiceA(service.handle, 0, nullptr)) << GetLastError();
  ASSERT_EQ(WaitForState(service.handle, SERVICE_RUNNING).dwCurrentState, SERVICE_RUNNING);
  // Can be read now because the probe writes and closes its pid file before it reports RUNNING.
  pid_t pid = ProbePid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  // Allows one second instead of the usual five: the death has to be noticed promptly, not at some
  // later time.
  SERVICE_STATUS status = WaitForState(service.handle, SERVICE_STOPPED, 1000);
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(status.dwWin32ExitCode, ERROR_PROCESS_ABORTED);
  // It can be started again.
  ASSERT_TRUE(StartServiceA(service.handle, 0, nullptr)) << GetLastError();
  EXPECT_EQ(WaitForState(service.handle, SERVICE_RUNNING).dwCurrentState, SERVICE_RUNNING);
}

TEST_F(ServicesTest, ARunningServiceIsDeletedWhenItStops) {
  ScHandle service{Create("probe", ProbeProgram().string())};
  ASSERT_TRUE(StartServiceA(service.handle, 0, nullptr));
  ASSERT_EQ(WaitForState(service.handle, SERVICE_RUNNING).dwCurrentState, SERVICE_RUNNING);
  // Deleting a running service succeeds but only marks it, so the second call is refused with an
  // error of its own.
  ASSERT_TRUE(DeleteService(service.handle));
  EXPECT_FALSE(DeleteService(service.handle));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
  // The mark does not hide the service: while it runs, it can still be opened by name and told to
  // stop.
  ScHandle still{OpenServiceA(manager_.handle, "probe", SERVICE_ALL_ACCESS)};
  EXPECT_NE(still.handle, nullptr);
  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(service.handle, SERVICE_CONTROL_STOP, &status));
  WaitForState(service.handle, SERVICE_STOPPED);
  // Two handles to the service are still open here, so it is the stop that removes the entry and
  // not the closing of the last handle.
  EXPECT_EQ(OpenServiceA(manager_.handle, "probe", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST_F(ServicesTest, AProgramThatNeverConnectsFailsTheStart) {
  // /bin/true ends without calling the dispatcher.
  ScHandle service{Create("probe", "/bin/true")};
  ASSERT_NE(service.handle, nullptr);
  // The program has ended without connecting, so the start fails with the timeout error and the
  // service must be back at STOPPED, not left pending.
  EXPECT_FALSE(StartServiceA(service.handle, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_REQUEST_TIMEOUT);
  SERVICE_STATUS status{};
  ASSERT_TRUE(QueryServiceStatus(service.handle, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  // Creation accepts the relative path; it is refused only when the service is started.
  ScHandle relative{Create("Probe Two", "probe.exe")};
  ASSERT_NE(relative.handle, nullptr);
  EXPECT_FALSE(StartServiceA(relative.handle, 0, nullptr));  // an image path is absolute
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(ServicesTest, AStartLeavesNoWakeUpSocketBehind) {
  // StartService listens for the dispatcher while it waits; whether the
  // service came up or its program ended first, the socket goes with the wait.
  auto start_sockets = [] {
    // Adds 1 for each file name in the runtime folder that contains "-start-".
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(platform::MachineRoot() / "runtime"))
      count += entry.path().filename().string().find("-start-") != std::string::npos;
    return count;
  };
  ScHandle service{Create("probe", ProbeProgram().string())};
  ASSERT_TRUE(StartServiceA(service.handle, 0, nullptr)) << GetLastError();
  // StartService has returned, so its wait is over, whether or not the probe has reported RUNNING
  // yet.
  EXPECT_EQ(start_sockets(), 0);
  ScHandle never{Create("Probe Two", "/bin/true")};
  EXPECT_FALSE(StartServiceA(never.handle, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_REQUEST_TIMEOUT);
  EXPECT_EQ(start_sockets(), 0);
  // The failed start of the other service must not disturb this one. The wait also readies it for
  // TearDown, since the probe accepts STOP only from RUNNING on.
  EXPECT_EQ(WaitForState(service.handle, SERVICE_RUNNING).dwCurrentState, SERVICE_RUNNING);
}

TEST_F(ServicesTest, AProgramRunByHandCannotConnect) {
  auto run = platform::testing::RunProgram(ProbeProgram(), {});
  // The probe exits with the low byte of the error: 1063 & 0xFF is 39. The full number is checked
  // in its printed text.
  EXPECT_EQ(run.exit_code, static_cast<int>(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT & 0xFF));
  EXPECT_NE(run.output.find("error 1063"), std::string::npos) << run.output;
}

TEST_F(ServicesTest, NinetyEightHasNoServiceManager) {
  ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::k98));
  EXPECT_EQ(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
  // Goes back to NT 4 because TearDown still calls the service functions.
  ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::kNt4));
}

}  // namespace
