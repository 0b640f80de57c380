// The service manager's additions with svcprobe as the service: LocalSystem,
// administrators only, enumeration, automatic start and the ends of services.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/access_tokens.h"
#include "platform/last_error.h"
#include "platform/registry.h"
#include "platform/services/internal/service_table.h"
#include "platform/services/services.h"
#include "platform/sync.h"
#include "platform/system_info.h"
#include "platform/testing/child_process.h"

namespace {

using platform::testing::ChildProcess;
using platform::testing::ScopedMachineRoot;

// Runs the service manager against real processes. Tests register svcprobe, found in the test
// binary's own folder, start it with switches that shape its behaviour, and poll its status until
// the wanted state or a deadline. The fixture opens the manager on a machine set to NT 4 and
// afterwards ends and deletes the services whose names were recorded. Where the caller itself
// matters, because it stops a service, gets killed or lacks rights, a child process makes the call
// and passes the result back as its exit code. Some tests reach below the API into the service
// table, to find a pid or to stage a half-finished start.
std::string probe_path() { return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "svcprobe").string(); }

// Closes the handle when the scope ends, also when an ASSERT returns early from a test. Closing
// neither stops nor deletes the service.
struct OwnedServiceHandle {
  SC_HANDLE handle = nullptr;
  ~OwnedServiceHandle() {
    if (handle) CloseServiceHandle(handle);
  }
};

// Gives back the last status read, whether or not the state was reached. A timeout or a failed
// query is not signalled in any other way, so callers that depend on the state compare
// dwCurrentState themselves.
SERVICE_STATUS wait_for_service_state(SC_HANDLE service, DWORD state, int timeout_ms = 30000) {
  SERVICE_STATUS status{};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // The query comes first in the condition, so the status is read at least once, even with a
  // timeout of 0, and is read afresh after each sleep.
  while (QueryServiceStatus(service, &status) && status.dwCurrentState != state &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return status;
}

class ServiceAdditionsTest : public ::testing::Test {
 protected:
  // The version is set before the manager is opened, because a machine set to Windows 98 has no
  // service manager. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::kNt4));
    manager_.handle = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager_.handle, nullptr);
  }
  // Runs after the test's own handles are closed, so the services are opened again by name. The
  // order is end, wait, delete: deleting a service that still runs would only mark it, and the
  // entry would stay until it stops.
  void TearDown() override {
    for (const auto& name : created_) {
      SC_HANDLE service = OpenServiceA(manager_.handle, name.c_str(), SERVICE_ALL_ACCESS);
      // A name is recorded before its service is created, so it may have no service behind it.
      if (!service) continue;
      SERVICE_STATUS status{};
      if (QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED) {
        // A probe that will not stop is ended by its pid.
        for (const auto& record : platform::services::ReadServiceTable())
          if (record.name == name && record.pid > 0) kill(static_cast<pid_t>(record.pid), SIGKILL);
        wait_for_service_state(service, SERVICE_STOPPED);
      }
      DeleteService(service);
      CloseServiceHandle(service);
    }
  }

  // Records the name first, so TearDown looks for the service whatever the test does next. The
  // caller owns the handle, which is null on failure. The display name is "Probe " plus the name,
  // which the enumeration test relies on. The null account name means LocalSystem.
  SC_HANDLE create(const std::string& name, DWORD start_type = SERVICE_DEMAND_START) {
    created_.push_back(name);
    return CreateServiceA(manager_.handle, name.c_str(), ("Probe " + name).c_str(), SERVICE_ALL_ACCESS,
                          SERVICE_WIN32_OWN_PROCESS, start_type, SERVICE_ERROR_NORMAL, probe_path().c_str(), nullptr,
                          nullptr, nullptr, nullptr, nullptr);
  }

  // An empty list passes a count of 0, so the service gets no arguments beyond its name.
  static bool start(SC_HANDLE service, std::vector<const char*> args) {
    return StartServiceA(service, static_cast<DWORD>(args.size()), args.data());
  }

  // Members are destroyed in reverse order: the manager handle is closed while the temporary
  // machine root still exists.
  ScopedMachineRoot root_;
  OwnedServiceHandle manager_;
  std::vector<std::string> created_;
};

// Polling every 5 ms can miss a check point, so the test does not demand a fixed list. Seen values
// of 1, 2, 3 or just 0, 3 both pass, while 2, 1, 3 fails. Only the last value seen before RUNNING
// has to be 3.
TEST_F(ServiceAdditionsTest, StartReportsCheckPointsThenRunning) {
  OwnedServiceHandle service{create("probe")};
  ASSERT_NE(service.handle, nullptr);
  ASSERT_TRUE(start(service.handle, {"--checkpoints", "3"}));
  std::vector<DWORD> points;
  SERVICE_STATUS status{};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (QueryServiceStatus(service.handle, &status) && status.dwCurrentState == SERVICE_START_PENDING &&
         std::chrono::steady_clock::now() < deadline) {
    // Repeats of the same check point are folded into one entry; otherwise the strict increase
    // asked for below would fail on two polls of the same value.
    if (points.empty() || points.back() != status.dwCheckPoint) points.push_back(status.dwCheckPoint);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
  EXPECT_EQ(status.dwCheckPoint, 0u);
  ASSERT_FALSE(points.empty());
  EXPECT_EQ(points.back(), 3u);
  for (std::size_t i = 1; i < points.size(); ++i) EXPECT_LT(points[i - 1], points[i]);
}

// Sends STOP to the service named and exits with the state ControlService reported.
INKHOST_CHILD_MAIN(service_stopper) {
  // Asks for the connect and stop rights only, which is all that sending STOP needs. The handles
  // are left to end with the process.
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = manager ? OpenServiceA(manager, args.at(0).c_str(), SERVICE_STOP) : nullptr;
  SERVICE_STATUS status{};
  // Failures come out as 100 to 199, clear of the service states 1 to 7 and within the one byte of
  // an exit status. Error 1062, for example, gives 162.
  if (!service || !ControlService(service, SERVICE_CONTROL_STOP, &status)) return 100 + static_cast<int>(GetLastError() % 100);
  return static_cast<int>(status.dwCurrentState);
}

TEST_F(ServiceAdditionsTest, AStopFromAnotherProcessPassesThroughStopPending) {
  OwnedServiceHandle service{create("probe")};
  // The probe stays in STOP_PENDING until the test sets this event, however
  // long the stopper takes to start and end on a loaded machine.
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, "probe-may-stop");
  // The event is manual-reset, starts unset and is created before the service starts, so the name
  // exists by the time the probe needs it.
  ASSERT_NE(release, nullptr);
  ASSERT_TRUE(start(service.handle, {"--stop-when", "probe-may-stop"}));
  ASSERT_EQ(wait_for_service_state(service.handle, SERVICE_RUNNING).dwCurrentState, SERVICE_RUNNING);
  ChildProcess stopper("service_stopper", {"probe"});
  // A working stop makes the child exit with 3, the value of SERVICE_STOP_PENDING; an error would
  // show as 100 or more.
  EXPECT_EQ(stopper.Wait(), static_cast<int>(SERVICE_STOP_PENDING));
  SERVICE_STATUS status{};
  // The stopper has ended by now, so this shows that the pending state is kept for other processes
  // to see and does not hang on the one that asked.
  ASSERT_TRUE(QueryServiceStatus(service.handle, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOP_PENDING);
  // Must come after the checks for STOP_PENDING: once the event is set, the probe may reach
  // STOPPED at any moment.
  ASSERT_TRUE(SetEvent(release));
  EXPECT_EQ(wait_for_service_state(service.handle, SERVICE_STOPPED).dwCurrentState, SERVICE_STOPPED);
  CloseHandle(release);
}

TEST_F(ServiceAdditionsTest, AKilledServiceIsStoppedWith1067WithinASecond) {
  OwnedServiceHandle service{create("probe")};
  ASSERT_TRUE(start(service.handle, {"--suicide", "200"}));
  ASSERT_EQ(wait_for_service_state(service.handle, SERVICE_RUNNING).dwCurrentState, SERVICE_RUNNING);
  // Counted from the moment the test saw RUNNING, so STOPPED has to be seen within 1200 ms of
  // that: 200 ms for the probe to end itself and one second for the manager to notice.
  auto killed_by = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  SERVICE_STATUS status = wait_for_service_state(service.handle, SERVICE_STOPPED);
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  // A killed process can report nothing more, so this code has to come from the manager's side.
  EXPECT_EQ(status.dwWin32ExitCode, ERROR_PROCESS_ABORTED);
  EXPECT_LT(std::chrono::steady_clock::now() - killed_by, std::chrono::seconds(1));
}

// kill -9 of a service in START_PENDING: the next query gives STOPPED and the next start works.
TEST_F(ServiceAdditionsTest, AServiceKilledWhileStartingCanStartAgain) {
  OwnedServiceHandle service{create("probe")};
  ASSERT_TRUE(start(service.handle, {"--never-run"}));
  // The start has already succeeded although the service never gets to RUNNING: StartService waits
  // for the program to connect, not for it to run.
  ASSERT_EQ(wait_for_service_state(service.handle, SERVICE_START_PENDING).dwCurrentState, SERVICE_START_PENDING);
  // The pid is taken from the table because SERVICE_STATUS does not carry one.
  for (const auto& record : platform::services::ReadServiceTable())
    if (record.name == "probe") kill(static_cast<pid_t>(record.pid), SIGKILL);
  EXPECT_EQ(wait_for_service_state(service.handle, SERVICE_STOPPED).dwCurrentState, SERVICE_STOPPED);
  ASSERT_TRUE(start(service.handle, {}));
  EXPECT_EQ(wait_for_service_state(service.handle, SERVICE_RUNNING).dwCurrentState, SERVICE_RUNNING);
}

// A service started again at once, while its last process is still winding
// down, takes STOP as soon as it runs: the old process must not take the new
// one's control socket away.
TEST_F(ServiceAdditionsTest, AServiceRestartedAtOnceTakesStopWhenRunning) {
  OwnedServiceHandle service{create("probe")};
  // The overlap is a matter of timing, so it is tried 25 times. STOPPED is reported by the service
  // itself while its process still exists, and the next round starts a new process right after
  // that.
  for (int round = 0; round < 25; ++round) {
    ASSERT_TRUE(start(service.handle, {})) << "round " << round << ": " << GetLastError();
    ASSERT_EQ(wait_for_service_state(service.handle, SERVICE_RUNNING).dwCurrentState, SERVICE_RUNNING);
    SERVICE_STATUS status{};
    ASSERT_TRUE(ControlService(service.handle, SERVICE_CONTROL_STOP, &status))
        << "round " << round << ": error " << GetLastError();
    ASSERT_EQ(wait_for_service_state(service.handle, SERVICE_STOPPED).dwCurrentState, SERVICE_STOPPED);
  }
}

// Queries from elsewhere while a start is launching the service's program
// (its pid not yet known) must not take the start for a dead one.
TEST_F(ServiceAdditionsTest, QueriesDuringAStartLeaveTheStartAlone) {
  OwnedServiceHandle service{create("probe")};
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    // The watcher uses a handle of its own with the query right only, so it looks at the service
    // the way an unrelated program would.
    SC_HANDLE own = OpenServiceA(manager_.handle, "probe", SERVICE_QUERY_STATUS);
    SERVICE_STATUS status{};
    while (!done) QueryServiceStatus(own, &status);
    CloseServiceHandle(own);
  });
  for (int round = 0; round < 15; ++round) {
    bool started = start(service.handle, {});
    EXPECT_TRUE(started) << "round " << round << ": error " << GetLastError();
    if (!started) break;
    ASSERT_EQ(wait_for_service_state(service.handle, SERVICE_RUNNING).dwCurrentState, SERVICE_RUNNING);
    SERVICE_STATUS status{};
    ASSERT_TRUE(ControlService(service.handle, SERVICE_CONTROL_STOP, &status)) << GetLastError();
    ASSERT_EQ(wait_for_service_state(service.handle, SERVICE_STOPPED).dwCurrentState, SERVICE_STOPPED);
  }
  // Ends the watcher's loop; without it the join would wait forever.
  done = true;
  watcher.join();
}

// Starts the service named and exits with 0 or the error.
INKHOST_CHILD_MAIN(service_starter) {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = manager ? OpenServiceA(manager, args.at(0).c_str(), SERVICE_START) : nullptr;
  // An exit status holds one byte, so the error is cut to its remainder: 1053 comes out as 29.
  if (!service || !StartServiceA(service, 0, nullptr)) return static_cast<int>(GetLastError() % 256);
  return 0;
}

// Plays a starter that is alive but does nothing. The 30 seconds bound its life should the test
// end before killing it.
INKHOST_CHILD_MAIN(service_sleeper) {
  std::this_thread::sleep_for(std::chrono::seconds(30));
  return 0;
}

// kill -9 of a process inside StartService: no start stays pending for good.
// Killed before the program was launched, the start is over (STOPPED,
// ERROR_PROCESS_ABORTED); killed while it waits for a launched program, that
// program still becomes the service. Either way the next stop and start work.
TEST_F(ServiceAdditionsTest, ACallerKilledInsideStartServiceLeavesNoPendingStart) {
  OwnedServiceHandle service{create("probe")};
  {
    // Before the launch: the table holds the start with no program yet.
    ChildProcess starter("service_sleeper");
    std::uint64_t ticks = 0;
    // ProcessStartTicks gives 0 for a process it cannot find, so this retries for up to 200 rounds
    // of about 1 ms. The ticks go with the pid to tell this starter from a later process that gets
    // the same number.
    for (int i = 0; i < 200 && !ticks; ++i) {
      ticks = platform::services::ProcessStartTicks(starter.pid());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(ticks, 0u);
    // Writes by hand what a start leaves in the table before its program is launched:
    // START_PENDING, the starter's pid and ticks, and no pid for the service. Doing it this way
    // avoids having to kill a real StartService at exactly that point.
    platform::services::UpdateServiceTable([&](platform::services::ServiceTable& table) {
      platform::services::ServiceRecord record{"probe"};
      // The last field is the wait hint, 2000 ms; the exit codes and the check point are 0.
      record.status = SERVICE_STATUS{SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, 0, 0, 0, 2000};
      record.starter_pid = starter.pid();
      record.starter_ticks = ticks;
      table.push_back(record);
      return true;
    });
    SERVICE_STATUS status{};
    ASSERT_TRUE(QueryServiceStatus(service.handle, &status));
    EXPECT_EQ(status.dwCurrentState, SERVICE_START_PENDING) << "the starter is alive";
    starter.Kill();
    // Wait reaps the child. Until then a killed process remains as a zombie and its pid stays in
    // use.
    starter.Wait();
    // One query without polling is enough, because the query itself settles a start whose starter
    // has died.
    ASSERT_TRUE(QueryServiceStatus(service.handle, &status));
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
    EXPECT_EQ(status.dwWin32ExitCode, ERROR_PROCESS_ABORTED);
    ASSERT_TRUE(start(service.handle, {})) << GetLastError();
    ASSERT_EQ(wait_for_service_state(service.handle, SERVICE_RUNNING).dwCurrentState, SERVICE_RUNNING);
    ASSERT_TRUE(ControlService(service.handle, SERVICE_CONTROL_STOP, &status)) << GetLastError();
    ASSERT_EQ(wait_for_service_state(service.handle, SERVICE_STOPPED).dwCurrentState, SERVICE_STOPPED);
  }
  {
    // While it waits: a program that takes its time to reach the dispatcher.
    auto script = root_.path() / "slowprobe.sh";
    {
      std::ofstream out(script);
      // The sleep keeps the starter waiting for half a second, the window in which it is killed.
      // exec lets the probe take over the shell's process, so it connects under the pid that was
      // launched.
      out << "#!/bin/sh\nsleep 0.5\nexec '" << probe_path() << "'\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // create() always registers svcprobe, so this service is made directly and its name added to
    // created_ by hand for TearDown.
    OwnedServiceHandle slow{CreateServiceA(manager_.handle, "slowprobe", "Probe slowprobe", SERVICE_ALL_ACCESS,
                                           SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                           script.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr)};
    ASSERT_NE(slow.handle, nullptr);
    created_.push_back("slowprobe");
    ChildProcess starter("service_starter", {"slowprobe"});
    bool launched = false;
    // Looks for about two seconds for a record with a pid above 0, the sign that the program was
    // launched.
    for (int i = 0; i < 2000 && !launched; ++i) {
      for (const auto& record : platform::services::ReadServiceTable())
        launched = launched || (record.name == "slowprobe" && record.pid > 0);
      if (!launched) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(launched);
    ::kill(starter.pid(), SIGKILL);  // the caller alone, not the program it launched
    // Wait reports death by a signal as 128 plus its number, here 128 + 9 = 137. Any other value
    // would mean the starter ended before the kill reached it.
    EXPECT_EQ(starter.Wait(), 128 + SIGKILL);
    // The script is still asleep or has just woken up when its starter dies, so reaching RUNNING
    // shows that the program can connect without a waiting caller.
    EXPECT_EQ(wait_for_service_state(slow.handle, SERVICE_RUNNING).dwCurrentState, SERVICE_RUNNING);
    SERVICE_STATUS status{};
    ASSERT_TRUE(ControlService(slow.handle, SERVICE_CONTROL_STOP, &status)) << GetLastError();
    ASSERT_EQ(wait_for_service_state(slow.handle, SERVICE_STOPPED).dwCurrentState, SERVICE_STOPPED);
    ASSERT_TRUE(start(slow.handle, {})) << GetLastError();
    EXPECT_EQ(wait_for_service_state(slow.handle, SERVICE_RUNNING).dwCurrentState, SERVICE_RUNNING);
  }
}

// A process that ends while its start time is read reads as ended: the
// queries that settle dead services never fail with an exception.
TEST_F(ServiceAdditionsTest, AProcessEndingWhileItsStartIsReadReadsAsEnded) {
  for (int round = 0; round < 300; ++round) {
    // The child leaves at once through _exit, which skips the exit handlers and stream flushing it
    // inherited from the test process.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(0);
    std::atomic<bool> reaped{false};
    std::thread reader([&] {
      while (!reaped) EXPECT_NO_THROW(platform::services::ProcessStartTicks(pid));
      // Runs only after the child was reaped, when its pid has left the process table, so the
      // answer has to be 0.
      EXPECT_EQ(platform::services::ProcessStartTicks(pid), 0u);
    });
    waitpid(pid, nullptr, 0);
    // Set after waitpid and not before: an unreaped child is a zombie and may still have a start
    // time to read.
    reaped = true;
    reader.join();
  }
}

TEST_F(ServiceAdditionsTest, SvcprobeStartedByHandCannotReachTheManager) {
  // No start is waiting for this process, so the dispatcher refuses it with 1063,
  // ERROR_FAILED_SERVICE_CONTROLLER_CONNECT.
  auto run = platform::testing::RunProgram(probe_path(), {});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.output.find("error 1063"), std::string::npos) << run.output;
}

// Opens the manager with the access given and exits with 0 or the error.
INKHOST_CHILD_MAIN(service_manager_opener) {
  // The access mask arrives as hexadecimal text: "F003F" is SC_MANAGER_ALL_ACCESS, and "5" is the
  // connect right 1 plus the enumerate right 4.
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, static_cast<DWORD>(std::stoul(args.at(0), nullptr, 16)));
  if (!manager) return static_cast<int>(GetLastError());
  CloseServiceHandle(manager);
  return 0;
}

TEST_F(ServiceAdditionsTest, OnlyAdministratorsManageServices) {
  // An ordinary user may connect and enumerate but not ask for full access. The same full request
  // succeeds for an administrator, so the refusal comes from the account and not from the mask.
  struct Case {
    bool administrator;
    const char* access;
    int expected;
  } cases[] = {{false, "F003F", static_cast<int>(ERROR_ACCESS_DENIED)},
               {false, "5", 0},
               {true, "F003F", 0}};
  for (const auto& c : cases) {
    ASSERT_TRUE(platform::SetMachineUserAdministrator(c.administrator));
    ChildProcess opener("service_manager_opener", {c.access});
    EXPECT_EQ(opener.Wait(), c.expected) << c.access << (c.administrator ? " as administrator" : " as user");
  }
}

// Opens the event with full access and exits with 0 or the error.
INKHOST_CHILD_MAIN(service_event_opener) {
  // Asks for all rights to the event, so a DACL that grants only some of them would still lead to
  // a refusal.
  HANDLE event = OpenEventA(EVENT_ALL_ACCESS, FALSE, args.at(0).c_str());
  return event ? 0 : static_cast<int>(GetLastError());
}

TEST_F(ServiceAdditionsTest, AServicesObjectsAreItsAccountsUnlessTheirDaclIsNull) {
  OwnedServiceHandle open_probe{create("openprobe")};
  OwnedServiceHandle closed_probe{create("closedprobe")};
  ASSERT_TRUE(start(open_probe.handle, {"--event", "KLRREXECOMP", "--null-dacl"}));
  ASSERT_TRUE(start(closed_probe.handle, {"--event", "SERVICE-ONLY"}));
  // Both services have to be running before the openers look; the test counts on the events
  // existing by then.
  ASSERT_EQ(wait_for_service_state(open_probe.handle, SERVICE_RUNNING).dwCurrentState, SERVICE_RUNNING);
  ASSERT_EQ(wait_for_service_state(closed_probe.handle, SERVICE_RUNNING).dwCurrentState, SERVICE_RUNNING);
  // The null DACL lets a plain user in. The event without it refuses the same user and admits an
  // administrator, which shows that the name exists and only the access was denied.
  struct Case {
    const char* event;
    bool administrator;
    int expected;
  } cases[] = {{"KLRREXECOMP", false, 0},
               {"SERVICE-ONLY", false, static_cast<int>(ERROR_ACCESS_DENIED)},
               {"SERVICE-ONLY", true, 0}};
  for (const auto& c : cases) {
    ASSERT_TRUE(platform::SetMachineUserAdministrator(c.administrator));
    ChildProcess opener("service_event_opener", {c.event});
    EXPECT_EQ(opener.Wait(), c.expected) << c.event << (c.administrator ? " by an administrator" : " by a user");
  }
  // Makes the user an administrator again whatever the last case was, before TearDown opens the
  // services with full access.
  ASSERT_TRUE(platform::SetMachineUserAdministrator(true));
}

TEST_F(ServiceAdditionsTest, EnumerationListsServicesInPortionsAndSkipsKeysWithoutType) {
  for (const char* name : {"probe1", "probe2", "probe3"}) {
    // The handle is closed at the end of each pass, but the service stays registered.
    OwnedServiceHandle service{create(name)};
    ASSERT_NE(service.handle, nullptr);
  }
  HKEY key = nullptr;
  // RegCreateKeyA also makes the missing parent keys, so KLNP32 appears under Services without a
  // Type value and must not be listed.
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\KLNP32\\NetworkProvider", &key),
            ERROR_SUCCESS);
  RegCloseKey(key);

  std::vector<std::string> listed;
  // Room for two records, not three: the strings of one take 7 bytes for "probe1" and 13 for
  // "Probe probe1", so 40 bytes cover two. The alignment is for the pointers inside the records.
  alignas(8) BYTE buffer[2 * sizeof(ENUM_SERVICE_STATUSA) + 40];
  DWORD resume = 0, needed = 0, count = 0, calls = 0;
  for (;;) {
    ++calls;
    // resume starts at 0 and is carried from call to call, so each call goes on where the last one
    // ended. FALSE with ERROR_MORE_DATA means a valid portion with more to come, so the records
    // are read before the result is looked at.
    BOOL whole = EnumServicesStatusA(manager_.handle, SERVICE_WIN32, SERVICE_STATE_ALL,
                                     reinterpret_cast<LPENUM_SERVICE_STATUSA>(buffer), sizeof buffer, &needed, &count,
                                     &resume);
    auto* records = reinterpret_cast<ENUM_SERVICE_STATUSA*>(buffer);
    for (DWORD i = 0; i < count; ++i) {
      listed.push_back(records[i].lpServiceName);
      EXPECT_EQ(std::string(records[i].lpDisplayName), std::string("Probe ") + records[i].lpServiceName);
      EXPECT_EQ(records[i].ServiceStatus.dwCurrentState, SERVICE_STOPPED);
    }
    if (whole) break;
    ASSERT_EQ(GetLastError(), ERROR_MORE_DATA);
    ASSERT_GT(needed, 0u);
    // A portion without records would make no progress, and the loop would repeat the same call.
    ASSERT_GT(count, 0u) << "each portion holds at least one record here";
    ASSERT_LT(calls, 10u);
  }
  EXPECT_GT(calls, 1u);
  // Compares the whole list, so a service listed twice, left out between portions or out of order
  // fails, and so does the key without a type.
  EXPECT_EQ(listed, (std::vector<std::string>{"probe1", "probe2", "probe3"}));

  // This handle has the connect right only. Enumeration needs a right of its own, and the refusal
  // must be ERROR_ACCESS_DENIED even though the empty buffer would be too small as well.
  OwnedServiceHandle enumerate_only{OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT)};
  EXPECT_FALSE(EnumServicesStatusA(enumerate_only.handle, SERVICE_WIN32, SERVICE_STATE_ALL, nullptr, 0, &needed, &count,
                                   &resume));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(ServiceAdditionsTest, AutoStartServicesRunAfterARestart) {
  OwnedServiceHandle automatic{create("autoprobe", SERVICE_AUTO_START)};
  OwnedServiceHandle manual{create("manualprobe", SERVICE_DEMAND_START)};
  // Called directly in place of a restart. It returns how many services it started: 1, since only
  // autoprobe is registered for automatic start.
  EXPECT_EQ(platform::services::StartAutoStartServices(), 1);
  EXPECT_EQ(wait_for_service_state(automatic.handle, SERVICE_RUNNING).dwCurrentState, SERVICE_RUNNING);
  SERVICE_STATUS status{};
  ASSERT_TRUE(QueryServiceStatus(manual.handle, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
}

}  // namespace
