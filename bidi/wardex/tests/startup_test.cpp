// wardexnt and wardex95 as real processes of a machine root, with the router
// stand-in KLRR started by the agent from "EXEPath".
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "common/registry/registry.h"
#include "common/stacklayout/stacklayout.h"
#include "platform/event_log.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/processes.h"
#include "platform/services/internal/service_table.h"
#include "platform/services/services.h"
#include "platform/session.h"
#include "platform/sync.h"
#include "platform/system_info.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "platform/ui/messages.h"
#include "router_process.h"
#include "startup/command_line.h"

namespace wardex::testing {
namespace {

using platform::testing::RunProgram;

// Only the argument after the program name counts. A word without "-" or "/" is no switch and runs
// the service, while a switch must match as a whole, in either case: "-inst" and "-installer" both
// do nothing.
TEST(AgentCommandLine, TheFirstArgumentDecides) {
  const struct {
    std::vector<const char*> argv;
    AgentCommand command;
  } cases[] = {
      {{"wardexnt"}, AgentCommand::kRunService},           {{"wardexnt", "install"}, AgentCommand::kRunService},
      {{"wardexnt", "-install"}, AgentCommand::kInstall},  {{"wardexnt", "/INSTALL"}, AgentCommand::kInstall},
      {{"wardexnt", "-Remove"}, AgentCommand::kRemove},    {{"wardexnt", "/remove", "x"}, AgentCommand::kRemove},
      {{"wardexnt", "-inst"}, AgentCommand::kNothing},     {{"wardexnt", "/"}, AgentCommand::kNothing},
      {{"wardexnt", "-installer"}, AgentCommand::kNothing},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseAgentCommand(static_cast<int>(c.argv.size()), c.argv.data()), c.command) << c.argv.back();
}

// A missing file reads as empty text. The tests use this: an empty router log means that no router
// has written one.
std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Opens the event instead of creating it, so an event that does not exist counts as not signalled
// and is not brought into being. The zero wait would use up the signal of an auto-reset event; the
// exit events asked about here are created manual-reset.
bool EventSignalled(const char* name) {
  HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, name);
  if (!event) return false;
  bool signalled = WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
  CloseHandle(event);
  return signalled;
}

// Gives each test a machine root of its own with the router under Program Files. Derived classes
// set the Windows version before they call this SetUp, and in TearDown they end their own agent
// before they call this one. The root itself is a member, so it outlives TearDown.
class AgentStartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::InstallBuiltModules();
    ASSERT_TRUE(platform::SetMachineComputerName("HOSTA"));
    // The stand-in router lies where only administrators may change it.
    const auto folder = platform::MachineRoot() / "drive_c" / "Program Files" / "Quarn";
    std::filesystem::create_directories(folder);
    // The link gives the router the name and folder that EXEPath uses in these tests, while the
    // program itself stays in the system folder.
    std::filesystem::create_symlink(platform::SystemFolder() / "KLRR", folder / "KLRR.EXE");
  }
  void TearDown() override {
    // Whatever router a test left running is asked to go.
    HANDLE exit_event = CreateEventA(nullptr, TRUE, FALSE, "KLRREXE_ExitEvent");
    SetEvent(exit_event);
    // The handle is kept open during the pause, because a named event vanishes with its last
    // handle and a router that has yet to look would miss the signal.
    Sleep(300);
    CloseHandle(exit_event);
  }
  // With nullptr no EXEPath is written. A failed ASSERT leaves only this helper, not the test that
  // called it.
  void SetRouterProgram(const char* path) {
    Registry key(HKEY_LOCAL_MACHINE, stacklayout::kRouterKey, TRUE);
    if (path) {
      ASSERT_TRUE(key.SetString("EXEPath", path));
    }
  }
  std::filesystem::path Program(const char* name) { return platform::SystemFolder() / name; }
  std::string RouterLog() { return ReadFile(platform::StateFolder() / "klrr" / "router.log"); }
  std::string TraceLog(const char* program) { return ReadFile(platform::StateFolder() / "trace" / (std::string(program) + ".log")); }
  platform::testing::ScopedMachineRoot root_;
};

// Drives wardexnt through the service manager: Install registers the service by running the real
// program, and the tests then start, query and stop it through their own handles.
class WardexntTest : public AgentStartupTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::kNt4));
    AgentStartupTest::SetUp();
    manager_ = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager_, nullptr);
  }
  void TearDown() override {
    // Tests that removed the service find nothing to open here. Otherwise the service is stopped
    // before it is deleted, since Windows merely marks a running service for deletion.
    if (SC_HANDLE service = OpenServiceA(manager_, "Wardex", SERVICE_ALL_ACCESS)) {
      SERVICE_STATUS status{};
      // The result is ignored: a service that is already stopped refuses the control, and the wait
      // after it then returns at once.
      ControlService(service, SERVICE_CONTROL_STOP, &status);
      WaitForState(service, SERVICE_STOPPED);
      DeleteService(service);
      CloseServiceHandle(service);
    }
    CloseServiceHandle(manager_);
    AgentStartupTest::TearDown();
  }
  void Install() {
    auto run = RunProgram(Program("wardexnt"), {"-install"});
    ASSERT_EQ(run.exit_code, 0) << run.output;
  }
  SC_HANDLE Service() { return OpenServiceA(manager_, "Wardex", SERVICE_ALL_ACCESS); }
  // Polls every 5 ms and returns the last status it saw, also after the time has run out or a
  // query has failed. The caller must therefore check dwCurrentState itself; a first query that
  // fails leaves the status zeroed.
  static SERVICE_STATUS WaitForState(SC_HANDLE service, DWORD state, int timeout_ms = 20000) {
    SERVICE_STATUS status{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (QueryServiceStatus(service, &status) && status.dwCurrentState != state &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return status;
  }
  SC_HANDLE manager_ = nullptr;
};

TEST_F(WardexntTest, InstallAndRemoveFromTheCommandLine) {
  // The steps build on each other. The second install fails because the first one stands, the
  // second remove because nothing is left, and the last install leaves the service in place for
  // the registry checks below. An unknown switch is reported but still exits with 0.
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string output_start;
  } steps[] = {
      {{"-inst"}, 0, "wardexnt: unknown switch '-inst': nothing done\nusage: wardexnt [-install | -remove]\n"},
      {{"-INSTALL"}, 0, "Quarn Printer Wardex installed.\n"},
      {{"/install"}, 1, "CreateService failed - "},
      {{"/remove"}, 0, "Quarn Printer Wardex removed.\n"},
      {{"-remove"}, 1, "OpenService failed - "},
      {{"/install"}, 0, "Quarn Printer Wardex installed.\n"},
  };
  for (const auto& step : steps) {
    auto run = RunProgram(Program("wardexnt"), step.args);
    EXPECT_EQ(run.exit_code, step.exit_code) << step.args[0] << ": " << run.output;
    if (step.output_start.empty()) {
      EXPECT_EQ(run.output, "") << step.args[0];
    } else {
      // Only the start is compared, so the system's error text after "failed - " is left open.
      EXPECT_EQ(run.output.substr(0, step.output_start.size()), step.output_start) << step.args[0];
    }
  }
  Registry key(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\Wardex");
  ASSERT_TRUE(key.IsOpen());
  EXPECT_EQ(key.GetDword("Type", 0), SERVICE_WIN32_OWN_PROCESS);
  EXPECT_EQ(key.GetDword("Start", 0), SERVICE_DEMAND_START);
  EXPECT_EQ(key.ReadString("ObjectName", ""), "LocalSystem");
  EXPECT_EQ(key.ReadString("DisplayName", ""), "Quarn Printer Wardex");
}

// The word "install" has no switch sign, so the program tries to run as a service. It was not
// started by the service manager, so connecting the dispatcher fails with 1063. The exit code is
// still 0, and the failure shows in the event log.
TEST_F(WardexntTest, FromAConsoleTheDispatcherFailsIntoTheEventLog) {
  auto run = RunProgram(Program("wardexnt"), {"install"});
  EXPECT_EQ(run.exit_code, 0);
  auto events = platform::ReadEventLog();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].source, "Wardex");
  EXPECT_EQ(events[0].type, EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(events[0].strings, (std::vector<std::string>{"Wardex error: 1063", "StartServiceCtrlDispatcher failed."}));
}

TEST_F(WardexntTest, TheServiceBringsTheRouterUpAndRemoveStopsBoth) {
  SetRouterProgram("C:\\Program Files\\Quarn\\KLRR.EXE");
  Install();
  SC_HANDLE service = Service();
  ASSERT_TRUE(StartServiceA(service, 0, nullptr));
  SERVICE_STATUS status = WaitForState(service, SERVICE_RUNNING);
  EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
  EXPECT_EQ(status.dwCheckPoint, 0u);
  EXPECT_EQ(status.dwWaitHint, 3000u);
  EXPECT_EQ(status.dwControlsAccepted, SERVICE_ACCEPT_STOP);
  // The log is read without waiting: by the time the service reports RUNNING, the router must have
  // come up.
  EXPECT_NE(RouterLog().find("up "), std::string::npos) << "KLRR was started from EXEPath";
  auto run = RunProgram(Program("wardexnt"), {"/remove"});
  EXPECT_EQ(run.exit_code, 0);
  // 29 is the length of "Stopping Quarn Printer Wardex". What the program prints between this and
  // the line saying that it stopped is left open, hence the search below.
  EXPECT_EQ(run.output.substr(0, 29), "Stopping Quarn Printer Wardex") << run.output;
  EXPECT_NE(run.output.find("\nQuarn Printer Wardex stopped.\nQuarn Printer Wardex removed.\n"), std::string::npos)
      << run.output;
  // The router ends in its own time after the request, so its last log line has to be waited for.
  ASSERT_TRUE(WaitForRouterLog("router.log", "exit")) << "the router was asked to exit";
  CloseServiceHandle(service);
}

TEST_F(WardexntTest, ARouterThatCannotStartStopsTheServiceWithADependencyFailure) {
  const struct {
    const char* what;
    const char* exe_path;  // nullptr: the key without "EXEPath"
  } cases[] = {
      {"no EXEPath", nullptr},
      {"a program that does not exist", "C:\\Program Files\\Quarn\\NONE.EXE"},
      {"a program anyone may change", "C:\\tools\\KLRR.EXE"},
  };
  std::filesystem::create_directories(platform::MachineRoot() / "drive_c" / "tools");
  // This is the same working router, reached through a folder that others may write to. The
  // refusal must therefore come from where the program lies, not from the program.
  std::filesystem::create_symlink(platform::SystemFolder() / "KLRR", platform::MachineRoot() / "drive_c" / "tools" / "KLRR.EXE");
  Install();
  for (const auto& c : cases) {
    {
      Registry key(HKEY_LOCAL_MACHINE, stacklayout::kRouterKey, TRUE);
      // Clears what the previous case set, so that the case with nullptr really runs without the
      // value. The block closes the key before the service starts.
      key.DeleteValue("EXEPath");
      if (c.exe_path) key.SetString("EXEPath", c.exe_path);
    }
    SC_HANDLE service = Service();
    StartServiceA(service, 0, nullptr);
    SERVICE_STATUS status = WaitForState(service, SERVICE_STOPPED);
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED) << c.what;
    // 1068 is the Windows error for a dependency that failed to start. The service passes it on as
    // its exit code, and the event log repeats it once per case, which makes three entries.
    EXPECT_EQ(status.dwWin32ExitCode, 1068u) << c.what;
    CloseServiceHandle(service);
    // No router was started, so a failed start must not leave an exit request set. A later start
    // would have to wait it out.
    EXPECT_FALSE(EventSignalled("KLRREXE_ExitRequest")) << c.what << ": no exit request";
  }
  // The router from the tools folder would have logged its start, so the empty log shows that it
  // was refused before it ran.
  EXPECT_EQ(RouterLog(), "") << "no router ran";
  auto events = platform::ReadEventLog();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].strings, (std::vector<std::string>{"Wardex error: 1068", "StartRouter"}));
  EXPECT_NE(TraceLog("wardexnt").find("may be changed by non-administrators"), std::string::npos);
}

TEST_F(WardexntTest, AStillSetExitRequestIsWaitedOut) {
  SetRouterProgram("C:\\Program Files\\Quarn\\KLRR.EXE");
  Install();
  // Manual-reset and already set, the event looks like a request that an earlier router has not
  // yet cleared. It stays set until the ResetEvent below, and this handle keeps it in being.
  HANDLE exit_request = CreateEventA(nullptr, TRUE, TRUE, "KLRREXE_ExitRequest");
  SC_HANDLE service = Service();
  ASSERT_TRUE(StartServiceA(service, 0, nullptr));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  SERVICE_STATUS status{};
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  // After 400 ms the service must still be waiting: pending at check point 1 and accepting no
  // controls, not even a stop.
  EXPECT_EQ(status.dwCurrentState, SERVICE_START_PENDING);
  EXPECT_EQ(status.dwCheckPoint, 1u);
  EXPECT_EQ(status.dwWaitHint, 3000u);
  EXPECT_EQ(status.dwControlsAccepted, 0u);
  // Clearing the request is all that the service was waiting for; it must now go on to RUNNING
  // without being started again.
  ResetEvent(exit_request);
  EXPECT_EQ(WaitForState(service, SERVICE_RUNNING).dwCurrentState, SERVICE_RUNNING);
  CloseHandle(exit_request);
  CloseServiceHandle(service);
}

TEST_F(WardexntTest, TheStopReportsCheckPointTwoAndSetsBothExitEventsBeforeStopped) {
  SetRouterProgram("C:\\Program Files\\Quarn\\KLRR.EXE");
  Install();
  SC_HANDLE service = Service();
  ASSERT_TRUE(StartServiceA(service, 0, nullptr));
  ASSERT_EQ(WaitForState(service, SERVICE_RUNNING).dwCurrentState, SERVICE_RUNNING);
  // RUNNING comes before the agent registers with the router; the router goes only once the agent runs.
  for (int i = 0; i < 2000 && TraceLog("wardexnt").find("m_WardexMainThread started.") == std::string::npos; ++i) Sleep(10);
  ASSERT_NE(TraceLog("wardexnt").find("m_WardexMainThread started."), std::string::npos);
  // Without the router, nobody clears the exit events once they are set; the
  // test's handles keep them alive after the service ends.
  const pid_t router = RunningRouterPid();
  // The check must come before the kill: RunningRouterPid gives 0 when it finds none, and kill
  // with pid 0 would signal the test's own process group.
  ASSERT_NE(router, 0);
  kill(router, SIGKILL);
  // RunningRouterPid skips ended processes that have not been collected yet, so this wait does not
  // depend on the parent collecting the router.
  for (int i = 0; i < 500 && RunningRouterPid() != 0; ++i) Sleep(10);
  ASSERT_EQ(RunningRouterPid(), 0);
  HANDLE exit_request = CreateEventA(nullptr, TRUE, FALSE, "KLRREXE_ExitRequest");
  HANDLE exit_event = CreateEventA(nullptr, TRUE, FALSE, "KLRREXE_ExitEvent");
  // The request must be clear before the stop, or finding it set at the end would prove nothing.
  ASSERT_FALSE(EventSignalled("KLRREXE_ExitRequest"));
  // Holding the router mutex holds the service inside its request to the router to exit.
  HANDLE router_mutex = CreateMutexA(nullptr, FALSE, "KLRRDLLMUTEX");
  // The zero wait demands that the mutex is free at this point. This thread then owns it, so this
  // thread must also be the one to release it.
  ASSERT_EQ(WaitForSingleObject(router_mutex, 0), WAIT_OBJECT_0);
  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  // Half a second after the stop, the service is held at check point 2. The exit request is not
  // set yet, which shows that the service reports STOP_PENDING before it asks the router to go.
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOP_PENDING);
  EXPECT_EQ(status.dwCheckPoint, 2u);
  EXPECT_EQ(status.dwWaitHint, 0u);
  EXPECT_EQ(status.dwControlsAccepted, SERVICE_ACCEPT_STOP);
  EXPECT_EQ(WaitForSingleObject(exit_request, 0), WAIT_TIMEOUT);
  // Lets the service finish its request. Both events must be set once STOPPED is seen, and as they
  // are manual-reset, the zero waits below do not clear them.
  ReleaseMutex(router_mutex);
  status = WaitForState(service, SERVICE_STOPPED);
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(status.dwWin32ExitCode, 0u);
  EXPECT_EQ(WaitForSingleObject(exit_request, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(exit_event, 0), WAIT_OBJECT_0);
  CloseHandle(router_mutex);
  CloseHandle(exit_event);
  CloseHandle(exit_request);
  CloseServiceHandle(service);
}

TEST_F(WardexntTest, AKilledServiceIsAbortedAndARestartReusesTheRouter) {
  SetRouterProgram("C:\\Program Files\\Quarn\\KLRR.EXE");
  Install();
  SC_HANDLE service = Service();
  ASSERT_TRUE(StartServiceA(service, 0, nullptr));
  ASSERT_EQ(WaitForState(service, SERVICE_RUNNING).dwCurrentState, SERVICE_RUNNING);
  // SIGKILL leaves the service no chance to report its own end. The test for a positive pid
  // matters because kill with 0 or a negative number signals whole process groups.
  for (const auto& record : platform::services::ReadServiceTable())
    if (record.name == "Wardex" && record.pid > 0) kill(static_cast<pid_t>(record.pid), SIGKILL);
  SERVICE_STATUS status = WaitForState(service, SERVICE_STOPPED);
  // 1067 is the Windows error for a process that ended unexpectedly, set here on behalf of the
  // killed service.
  EXPECT_EQ(status.dwWin32ExitCode, 1067u);
  ASSERT_TRUE(StartServiceA(service, 0, nullptr));
  EXPECT_EQ(WaitForState(service, SERVICE_RUNNING).dwCurrentState, SERVICE_RUNNING);
  std::string log = RouterLog();
  std::size_t ups = 0;
  // Counts the router's start lines. The router outlived the killed service, so the second start
  // must find it running and add no second line.
  for (auto at = log.find("up "); at != std::string::npos; at = log.find("up ", at + 1)) ++ups;
  EXPECT_EQ(ups, 1u) << "the running router is reused: " << log;
  CloseServiceHandle(service);
}

// Drives wardex95 as an ordinary process. It publishes its main thread's id in the registry, and
// the tests end it by posting WM_QUIT to that thread.
class Wardex95Test : public AgentStartupTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::k98));
    AgentStartupTest::SetUp();
    SetRouterProgram("C:\\Program Files\\Quarn\\KLRR.EXE");
    // Created before the program starts and held by the test, so the signal outlives the process.
    // It is auto-reset: a successful wait uses it up, and the next run has to set it again.
    quit_ = CreateEventA(nullptr, FALSE, FALSE, "KLRRWardex95QuitEvent");
  }
  void TearDown() override {
    // process_ is null when the test never started the program or has already closed its handle. A
    // program still running is killed before the base class asks the router to go.
    if (process_) {
      if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 9);
      CloseHandle(process_);
    }
    CloseHandle(quit_);
    AgentStartupTest::TearDown();
  }
  void Start() {
    // CreateProcessA takes a command line that is not const, so the text is held in a string of
    // its own.
    std::string command = "wardex95";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
    CloseHandle(info.hThread);
    process_ = info.hProcess;
  }
  // The default "(none)" tells a missing value from an empty one. Neither has the eight characters
  // of a published id.
  std::string ThreadIdValue() {
    Registry key(HKEY_LOCAL_MACHINE, stacklayout::kAgentKey);
    return key.ReadString("MainThreadID", "(none)");
  }
  bool Ended(DWORD timeout_ms = 20000) { return WaitForSingleObject(process_, timeout_ms) == WAIT_OBJECT_0; }
  HANDLE process_ = nullptr;
  HANDLE quit_ = nullptr;
};

TEST_F(Wardex95Test, RunsUntilAQuitFromAnotherProcessAndSurvivesTheLogOff) {
  { Registry key(HKEY_LOCAL_MACHINE, stacklayout::kAgentKey, TRUE); }
  // Held open so that the router's exit events outlive the router.
  HANDLE exit_request = CreateEventA(nullptr, TRUE, FALSE, "KLRREXE_ExitRequest");
  HANDLE exit_event = CreateEventA(nullptr, TRUE, FALSE, "KLRREXE_ExitEvent");
  Start();
  std::string id;
  ASSERT_TRUE(WaitForRouterLog("router.log", "up "));
  for (int i = 0; i < 1000 && (id = ThreadIdValue()).empty(); ++i) Sleep(10);
  // The id is published as eight lower-case hexadecimal digits, which the post below reads in base
  // 16: "0000002a" would be thread 42.
  ASSERT_EQ(id.size(), 8u) << id;
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  // Registered with the router and running its loop before the log-off ends the router.
  for (int i = 0; i < 2000 && TraceLog("wardex95").find("m_WardexMainThread started.") == std::string::npos; ++i) Sleep(10);
  // It is registered as a service process, so the user's log-off leaves it.
  platform::LogOffMachineUser();
  // Here the wait is expected to run out: the program must still be alive 300 ms after the
  // log-off.
  EXPECT_FALSE(Ended(300));
  ASSERT_TRUE(PostThreadMessageA(std::stoul(id, nullptr, 16), WM_QUIT, 0, 0));
  ASSERT_TRUE(Ended());
  EXPECT_EQ(WaitForSingleObject(quit_, 0), WAIT_OBJECT_0) << "KLRRWardex95QuitEvent";
  // The value is emptied, not deleted, when the program ends, so no other process finds the id of
  // a thread that is gone.
  EXPECT_EQ(ThreadIdValue(), "");
  EXPECT_TRUE(EventSignalled("KLRREXE_ExitRequest")) << "the router was asked to exit";
  EXPECT_TRUE(EventSignalled("KLRREXE_ExitEvent"));
  CloseHandle(exit_request);
  CloseHandle(exit_event);
}

TEST_F(Wardex95Test, AQuitPostedAsSoonAsTheThreadIdIsPublishedIsNotLost) {
  { Registry key(HKEY_LOCAL_MACHINE, stacklayout::kAgentKey, TRUE); }
  Start();
  std::string id;
  // Polls every 200 microseconds to post as early as possible after the id appears. It waits for
  // eight characters, because both "(none)" and an empty value mean that there is no id yet.
  for (int i = 0; i < 20000 && (id = ThreadIdValue()).size() != 8; ++i) std::this_thread::sleep_for(std::chrono::microseconds(200));
  ASSERT_EQ(id.size(), 8u);
  // Windows refuses a post to a thread that has no message queue yet, so the program must have its
  // queue before it publishes the id.
  EXPECT_TRUE(PostThreadMessageA(std::stoul(id, nullptr, 16), WM_QUIT, 0, 0)) << GetLastError();
  EXPECT_TRUE(Ended());
}

TEST_F(Wardex95Test, EndsEarlyButStillAsksTheRouterToExit) {
  const struct {
    const char* what;
    bool agent_key;
    bool nwlink;
    const char* trace;
  } cases[] = {
      {"NWLINK installed", true, true, nullptr},
      {"no Wardex key", false, false, "Wardex??.exe, Failed in opening ThreadID key registry."},
  };
  for (const auto& c : cases) {
    {
      // Both keys are removed at the start of each round, so that a case finds only the keys that
      // it asks for itself.
      Registry software(HKEY_LOCAL_MACHINE, "SOFTWARE\\QUARN\\DAReridiv", TRUE);
      software.DeleteKey("Wardex");
      Registry machine(HKEY_LOCAL_MACHINE, "Enum\\Network", TRUE);
      machine.DeleteKey("NWLINK");
    }
    if (c.agent_key) Registry(HKEY_LOCAL_MACHINE, stacklayout::kAgentKey, TRUE);
    if (c.nwlink) Registry(HKEY_LOCAL_MACHINE, "Enum\\Network\\NWLINK", TRUE);
    HANDLE exit_request = CreateEventA(nullptr, TRUE, FALSE, "KLRREXE_ExitRequest");
    Start();
    ASSERT_TRUE(Ended()) << c.what;
    // The wait consumes the auto-reset quit event, so each round proves its own signal. The exit
    // request is manual-reset and has to be cleared by hand below.
    EXPECT_EQ(WaitForSingleObject(quit_, 0), WAIT_OBJECT_0) << c.what;
    EXPECT_EQ(WaitForSingleObject(exit_request, 0), WAIT_OBJECT_0) << c.what;
    ResetEvent(exit_request);
    CloseHandle(exit_request);
    CloseHandle(process_);
    // Cleared so that TearDown does not close the same handle again.
    process_ = nullptr;
    if (c.trace) {
      EXPECT_NE(TraceLog("wardex95").find(c.trace), std::string::npos) << c.what;
    }
  }
  // In both cases the program asked for the router's exit without having started one, so the log
  // file was never written.
  EXPECT_EQ(RouterLog(), "") << "the agent never ran";
}

}  // namespace
}  // namespace wardex::testing
