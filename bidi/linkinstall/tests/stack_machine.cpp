/*
 * Runs linkinstall.exe as a child process on a prepared machine root and turns the outcome into
 * values a test can compare: exit code, log text, result word, and a text snapshot of registry
 * keys and services. The constructor sets the Windows version and user and lays out the modules
 * and the package; the package and installed variants of a run both go through Run. Registry
 * dumps, the service list and the service stop come from the separate machine tool, whose output
 * is taken as text.
 */
#include "tests/stack_machine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>

#include "agent/agent_control.h"
#include "klapipack.h"
#include "platform/access_tokens.h"
#include "platform/last_error.h"
#include "platform/processes.h"
#include "platform/services/services.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/testing/installed_modules.h"
#include "tests/log_reading.h"

namespace linkinstall::testing {
namespace {

constexpr const char* kInstalledFolder = "C:\\Program Files\\Common Files\\QUARN\\KLAPI";

// Snapshot dumps the keys in this order into one text, so adding or reordering an entry changes
// every snapshot.
const char* const kSnapshotKeys[] = {
    "HKEY_LOCAL_MACHINE\\Software\\QUARN",
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs",
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\RunServices",
    "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\control\\NetworkProvider",
    "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\KLNP32",
    "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\control\\Print\\Providers\\QuarnPrinterNetworkProvider",
};

// Only the tool's output is returned; its exit code is dropped, so callers must judge success from
// the text.
std::string Machine(const std::vector<std::string>& args) {
  return platform::testing::RunProgram(platform::testing::ToolBuildPath("machine"), args).output;
}

}  // namespace

StackMachine::StackMachine(platform::WindowsVersion version, bool administrator) {
  platform::SetMachineWindowsVersion(version);
  // The modules and the package are put in place while the user is an administrator. The requested
  // role is set last, so it governs the setup runs and not this preparation.
  platform::SetMachineUserAdministrator(true);
  platform::testing::InstallBuiltModules();
  std::string error;
  EXPECT_TRUE(klapipack::WritePackage(kPackageFolder, klapipack::DefaultPackage(),
                                      platform::testing::ModuleBuildFolder(), error))
      << error;
  platform::SetMachineUserAdministrator(administrator);
}

// The body runs before the members are destroyed, so root_ still exists while the agent is being
// stopped.
StackMachine::~StackMachine() { StopAgent(); }

StackSetupRun StackMachine::Run(const std::string& program, const std::string& switches, const std::string& folder) {
  // The counter goes up before use, giving C:\setup1.log, C:\setup2.log and so on, so a later run
  // does not overwrite an earlier run's log.
  const std::string log = "C:\\setup" + std::to_string(++runs_) + ".log";
  std::string line = "\"" + program + "\" " + switches + " /Log=\"" + log + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  StackSetupRun run;
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                      &process)) {
    // A failed start is recorded as a test failure and returns the defaults: exit code -1, word 0
    // and an empty log.
    ADD_FAILURE() << "cannot start " << line << ": " << GetLastError();
    return run;
  }
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 120000), WAIT_OBJECT_0);
  DWORD exit_code = 0;
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  run.exit_code = static_cast<int>(exit_code);
  run.log = ReadMachineFile(log);
  // The marker is 11 characters long, tabs included, and the 8 characters after it are read as
  // hex: "00080000" gives 0x80000. Searching from the end picks the last such line; without one
  // the word stays 0.
  const size_t at = run.log.rfind("\tlParam is\t");
  if (at != std::string::npos) run.word = static_cast<DWORD>(std::stoul(run.log.substr(at + 11, 8), nullptr, 16));
  return run;
}

StackSetupRun StackMachine::RunFromPackage(const std::string& switches) {
  return Run(std::string(kPackageFolder) + "\\linkinstall.exe", switches, kPackageFolder);
}

StackSetupRun StackMachine::RunInstalled(const std::string& switches) {
  return Run(std::string(kInstalledFolder) + "\\linkinstall.exe", switches, "C:\\");
}

bool StackMachine::WaitForService(DWORD wanted) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    // Both handles are opened anew on each attempt, so a service that does not exist yet counts as
    // not reached and is looked for again 100 ms later.
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = manager ? OpenServiceA(manager, kAgentServiceName, SERVICE_QUERY_STATUS) : nullptr;
    SERVICE_STATUS status = {};
    const bool reached = service && QueryServiceStatus(service, &status) && status.dwCurrentState == wanted;
    if (service) CloseServiceHandle(service);
    if (manager) CloseServiceHandle(manager);
    if (reached) return true;
    Sleep(100);
  }
  return false;
}

std::string StackMachine::Snapshot() {
  std::string text;
  for (const char* key : kSnapshotKeys) {
    const std::string dump = Machine({"reg-dump", key});
    // Only output that starts with "[" counts as a dump. Anything else becomes a fixed line naming
    // the key, which keeps the tool's own message out of the snapshot.
    text += dump.find('[') == 0 ? dump : "(no key " + std::string(key) + ")\n";
    text += "\n";
  }
  // Windows 9x has no service manager.
  const auto version = platform::MachineWindowsVersion();
  if (version != platform::WindowsVersion::k95 && version != platform::WindowsVersion::k95Osr2 &&
      version != platform::WindowsVersion::k98) {
    text += Machine({"services"});
  }
  // Thread ids change from run to run.
  return std::regex_replace(text, std::regex("\"MainThreadID\" = sz \"[0-9a-f]+\""),
                            "\"MainThreadID\" = sz \"(thread)\"");
}

void StackMachine::StopAgent() {
  // Both stops are issued whatever the Windows version, and the outcome of the service stop is
  // ignored.
  Machine({"service-stop", kAgentServiceName});
  QuitAgent95();
}

std::string Golden(const std::string& name) {
  // Binary mode keeps the file's line ends as stored. A file that cannot be opened yields an empty
  // string, which shows up as a mismatch in the caller.
  std::ifstream in(std::string(LINKINSTALL_TEST_DATA) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace linkinstall::testing
