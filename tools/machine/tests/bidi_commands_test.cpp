// The machine tool's commands for accounts, versions, addresses, services and the event log, run as the built tool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/access_tokens.h"
#include "platform/event_log.h"
#include "platform/host_table.h"
#include "platform/machine_root.h"
#include "platform/network_address.h"
#include "platform/services/services.h"
#include "platform/system_info.h"
#include "platform/testing/child_process.h"
#include "tools/machine/tests/machine_tool_run.h"

namespace {

using machine_tool::testing::RunMachineTool;

// These tests prepare a scoped machine root, run the tool against it, and compare the exit code
// and a piece of the output. Most go through a table of steps in order, and since each run is a
// process of its own, what one step leaves for the next lives outside the tool. The settings test
// then reads the stored values back through the platform functions. The event test writes its
// records directly, and the service tests share a small class that registers a probe program for
// as long as the test lasts.
TEST(BidiCommands, SettingsAreCheckedAndKept) {
  platform::testing::ScopedMachineRoot root;
  platform::testing::ScopedMachineRoot other;
  // With two scoped roots alive, this settles which one is the machine's. The other serves only as
  // a folder for add-host to point at.
  platform::SetMachineRoot(root.path());
  const struct {
    std::vector<std::string> words;
    int exit_code;
    const char* output_holds;
  } steps[] = {
      {{"set-admin", "no", "--extra-groups", "200"}, 0, ""},
      {{"set-admin", "maybe"}, 1, "yes or no"},
      {{"set-admin", "yes", "--extra-groups", "-1"}, 1, "group count"},
      {{"set-version", "nt351"}, 0, ""},
      {{"set-address", "127.0.0.2"}, 0, ""},
      {{"set-address", "127.0.0.256"}, 1, "error 1214"},
      {{"add-host", "RELAY", other.path().string(), "--address", "127.0.0.9"}, 0, ""},
      {{"add-host", "RELAY2", other.path().string(), "--address", "nowhere"}, 1, "error 1214"},
      {{"events", "a", "b"}, 1, "usage"},
      {{"logoff", "now"}, 1, "usage"},
      {{"power-off", "now"}, 1, "usage"},
  };
  for (const auto& step : steps) {
    auto run = RunMachineTool(step.words);
    EXPECT_EQ(run.exit_code, step.exit_code) << step.words[0] << ": " << run.output;
    EXPECT_NE(run.output.find(step.output_holds), std::string::npos) << run.output;
  }
  EXPECT_FALSE(platform::MachineUserIsAdministrator());
  EXPECT_EQ(platform::MachineUserExtraGroups(), 200u);
  EXPECT_EQ(platform::MachineWindowsVersion(), platform::WindowsVersion::kNt351);
  EXPECT_EQ(platform::MachineAddress(), "127.0.0.2");
  // The host was added as RELAY and is looked up as relay, so this also holds the table to
  // ignoring case.
  EXPECT_EQ(platform::FindHostAddress("relay"), "127.0.0.9");
}

TEST(BidiCommands, EventsPrintsTheRecordsOfOneSourceOrAll) {
  platform::testing::ScopedMachineRoot root;
  // Both sources log the same strings, so only the source name can tell the two records apart.
  for (const char* source : {"Wardex", "Other"}) {
    HANDLE handle = RegisterEventSourceA(nullptr, source);
    LPCSTR strings[] = {"Wardex error: 5", "SetServiceStatus"};
    // The 2 is the number of strings and must match the array; the 0 after it says that no raw
    // data follows.
    ASSERT_TRUE(ReportEventA(handle, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 2, 0, strings, nullptr));
    DeregisterEventSource(handle);
  }
  auto all = RunMachineTool({"events"});
  EXPECT_EQ(all.exit_code, 0);
  EXPECT_NE(all.output.find("2 records"), std::string::npos) << all.output;
  auto one = RunMachineTool({"events", "Wardex"});
  // One line holds the type, the event number 0, the source and then the strings, parted by " | ".
  EXPECT_NE(one.output.find("error         0 Wardex | Wardex error: 5 | SetServiceStatus"), std::string::npos) << one.output;
  // The line break is part of the match, so "1 records" would fail.
  EXPECT_NE(one.output.find("1 record\n"), std::string::npos) << one.output;
}

// The probe service, registered on the test's machine root, removed at the end.
class ProbeService {
 public:
  ProbeService() {
    // The probe program is expected beside the test's own executable, whatever the working
    // directory is.
    const auto probe = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "svcprobe").string();
    manager_ = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    // A constructor cannot use ASSERT, so a failure leaves service_ null and the test finds out
    // through made().
    if (!manager_) return;
    // A demand start service stays stopped until something starts it, which leaves the starting to
    // the commands under test.
    service_ = CreateServiceA(manager_, "probe", "Probe Service", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                              SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, probe.c_str(), nullptr, nullptr, nullptr,
                              nullptr, nullptr);
  }
  ~ProbeService() {
    if (service_) {
      // Deleting needs the handle still open. The service entry goes once it is stopped and its
      // last handle is closed.
      DeleteService(service_);
      CloseServiceHandle(service_);
    }
    if (manager_) CloseServiceHandle(manager_);
  }
  // A copy would delete the service and close both handles a second time.
  ProbeService(const ProbeService&) = delete;
  ProbeService& operator=(const ProbeService&) = delete;
  bool made() const { return service_ != nullptr; }

 private:
  SC_HANDLE manager_ = nullptr;
  SC_HANDLE service_ = nullptr;
};

TEST(BidiCommands, ServicesAreListedStartedAndStopped) {
  platform::testing::ScopedMachineRoot root;
  // Declared after the root, so it is destroyed first and unregisters the service while that root
  // still exists.
  ProbeService service;
  ASSERT_TRUE(service.made());
  // The order matters: the list shows RUNNING only between the start and the stop, and the second
  // list checks the count of one. Error 1060 is the Win32 code for a service that does not exist.
  const struct {
    std::vector<std::string> words;
    int exit_code;
    const char* output_holds;
  } steps[] = {
      {{"service-start", "probe"}, 0, "probe RUNNING"},
      {{"services"}, 0, "RUNNING"},
      {{"service-stop", "probe"}, 0, "probe STOPPED"},
      {{"services"}, 0, "1 service\n"},
      {{"service-start", "nothing"}, 1, "error 1060"},
      {{"service-stop"}, 1, "usage"},
  };
  for (const auto& step : steps) {
    auto run = RunMachineTool(step.words);
    EXPECT_EQ(run.exit_code, step.exit_code) << step.words[0] << ": " << run.output;
    EXPECT_NE(run.output.find(step.output_holds), std::string::npos) << run.output;
  }
}

// A service that stops instead of running: the failed start names the exit
// code it stopped with in words (a service's own code where it gave one) and
// where to look for what it logged.
TEST(BidiCommands, AFailedServiceStartSaysWhy) {
  platform::testing::ScopedMachineRoot root;
  ProbeService service;
  ASSERT_TRUE(service.made());
  const struct {
    const char* stops_with;  // the probe's exit code, and its own after a colon
    const char* why;
  } cases[] = {
      {"1068", "the service 'probe' is not running: it stopped with an error: a service or group it depends on "
               "failed to start (error 1068); `machine events` shows what it logged"},
      {"1066:42", "the service 'probe' is not running: it stopped with its own exit code 42 (error 1066); "
                  "`machine events` shows what it logged"},
      {"5", "the service 'probe' is not running: it stopped with an error: access denied (error 5); "
            "`machine events` shows what it logged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stops_with);
    ASSERT_EQ(setenv("SVCPROBE_STOPS_WITH", c.stops_with, 1), 0);  // the service gets its starter's environment
    auto run = RunMachineTool({"service-start", "probe"});
    // Cleared before the checks, so the setting reaches no later run. Each start ends with the
    // probe stopped, which lets the next case start the same service again.
    unsetenv("SVCPROBE_STOPS_WITH");
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_NE(run.output.find("probe STOPPED"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(c.why), std::string::npos) << run.output;
  }
}

}  // namespace
