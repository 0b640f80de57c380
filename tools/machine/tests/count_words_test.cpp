// The machine tool's counts read as words: one program, two programs, no programs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/event_log.h"
#include "platform/machine_root.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/services/services.h"
#include "platform/testing/child_process.h"
#include "tools/machine/tests/machine_tool_run.h"

namespace machine_tool::testing {
namespace {

namespace fs = std::filesystem;

// Whether a line of the output is `words`, or starts with them and a blank:
// "1 service" must not pass for "1 services".
bool HasLine(const std::string& output, const std::string& words) {
  std::istringstream lines(output);
  // The size comparison comes first, so the character after the words is read only when there is
  // one. For "1 service" against the line "1 services", position 9 holds an "s" and the line is
  // passed over.
  for (std::string each; std::getline(lines, each);)
    if (each.starts_with(words) && (each.size() == words.size() || each[words.size()] == ' ')) return true;
  return false;
}

// `count` of each thing a command counts: services, event records, modules
// in a build folder, bytes of a document, file moves scheduled for the
// restart, and programs a Windows 98 start starts (they sleep until a log-off
// or power-off ends them).
void MakeMachineWithCounts(int count, const fs::path& build_folder) {
  HKEY run_services = nullptr;
  // An ASSERT needs a function returning void and leaves only this function, not the test that
  // called it. Windows 98 starts the programs listed under this key, and the NT family does not,
  // so the test sets the version before its restart.
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices", &run_services),
            ERROR_SUCCESS);
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, nullptr);
  fs::create_directories(build_folder);
  for (int i = 1; i <= count; ++i) {
    const std::string number = std::to_string(i);
    SC_HANDLE service = CreateServiceA(manager, ("service" + number).c_str(), ("Service " + number).c_str(),
                                       SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                       SERVICE_ERROR_NORMAL, "/bin/true", nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(service, nullptr);
    // Closing the handle leaves the service registered; it only gives up this reference.
    CloseServiceHandle(service);
    HANDLE source = RegisterEventSourceA(nullptr, "Counter");
    LPCSTR strings[] = {"counted"};
    ASSERT_TRUE(ReportEventA(source, EVENTLOG_INFORMATION_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr));
    DeregisterEventSource(source);
    std::ofstream(build_folder / ("module" + number + ".so")) << number;
    // The drive_c folder is the machine's drive C, so this is the file the next entry names as
    // C:\scheduled1.txt in the first round.
    std::ofstream(platform::MachineRoot() / "drive_c" / ("scheduled" + number + ".txt")) << number;
    // In the Rename section the key is the new name and the value the present one, so restart
    // moves scheduled1.txt to moved1.txt.
    ASSERT_TRUE(WritePrivateProfileStringA("Rename", ("C:\\moved" + number + ".txt").c_str(),
                                           ("C:\\scheduled" + number + ".txt").c_str(), "C:\\WINDOWS\\WININIT.INI"));
    const std::string sleeper = "/bin/sleep 30";
    // The length of a REG_SZ value counts its terminating null, hence the + 1.
    ASSERT_EQ(RegSetValueExA(run_services, ("Sleeper" + number).c_str(), 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(sleeper.c_str()), static_cast<DWORD>(sleeper.size() + 1)),
              ERROR_SUCCESS);
  }
  // The length is the count: 1 writes "x", 2 writes "xx". The document lies among the modules, yet
  // install-modules must still report only the .so files.
  std::ofstream(build_folder / "document.prn") << std::string(static_cast<std::size_t>(count), 'x');
  CloseServiceHandle(manager);
  RegCloseKey(run_services);
}

// One command and lines its output must hold ("{system}" stands for the system
// folder, "{modules}" for the build folder).
struct CountStep {
  std::vector<std::string> words;
  // When this is empty, only the exit code is checked.
  std::vector<std::string> lines;
};

TEST(MachineCountWords, OneTakesTheSingularAndOtherCountsThePlural) {
  // The steps build on each other. The first restart uses up the scheduled moves, so the second
  // reports 0 of them, but the registry entries stay and the programs start again. Each log-off or
  // power-off ends what the restart before it started, so the extra power-off in the first case
  // finds 0, which takes the plural.
  const struct {
    int count;
    std::vector<CountStep> steps;
  } cases[] = {
      {1,
       {{{"services"}, {"1 service"}},
        {{"events"}, {"1 record"}},
        {{"install-modules", "{modules}"}, {"1 module linked into {system}"}},
        {{"add-printer", "P", "FILE:"}, {}},
        {{"print", "P", "{modules}/document.prn", "C:\\printed.prn"}, {"job 1: 1 byte printed"}},
        {{"set-version", "98"}, {}},
        {{"restart"}, {"1 scheduled file operation done", "1 program started"}},
        {{"logoff"}, {"1 program ended"}},
        {{"restart"}, {"0 scheduled file operations done", "1 program started"}},
        {{"power-off"}, {"1 program ended"}},
        {{"power-off"}, {"0 programs ended"}}}},
      {2,
       {{{"services"}, {"2 services"}},
        {{"events"}, {"2 records"}},
        {{"install-modules", "{modules}"}, {"2 modules linked into {system}"}},
        {{"add-printer", "P", "FILE:"}, {}},
        {{"print", "P", "{modules}/document.prn", "C:\\printed.prn"}, {"job 1: 2 bytes printed"}},
        {{"set-version", "98"}, {}},
        {{"restart"}, {"2 scheduled file operations done", "2 programs started"}},
        {{"logoff"}, {"2 programs ended"}},
        {{"restart"}, {"2 programs started"}},
        {{"power-off"}, {"2 programs ended"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    // A fresh root for each case keeps the first case's services, records and files out of the
    // second case's counts.
    platform::testing::ScopedMachineRoot root;
    const fs::path modules = root.path() / "build";
    MakeMachineWithCounts(c.count, modules);
    for (const CountStep& step : c.steps) {
      // A copy, because the table is const and the placeholder is replaced in place.
      std::vector<std::string> words = step.words;
      // The 9 is the length of "{modules}", as the 8 further down is that of "{system}". The text
      // after the placeholder stays, so "{modules}/document.prn" becomes a full path.
      for (auto& word : words)
        if (auto at = word.find("{modules}"); at != std::string::npos) word.replace(at, 9, modules.string());
      SCOPED_TRACE(words[0]);
      const ToolRun run = RunMachineTool(words);
      EXPECT_EQ(run.exit_code, 0) << run.output;
      // Taken by value for the same reason: the system folder is known only once this case's root
      // exists.
      for (std::string line : step.lines) {
        if (auto at = line.find("{system}"); at != std::string::npos)
          line.replace(at, 8, platform::SystemFolder().string());
        EXPECT_TRUE(HasLine(run.output, line)) << "no line \"" << line << "\" in:\n" << run.output;
      }
    }
    // If a step failed, sleeping programs may still be running; this ends them before the root
    // goes away. Its result is not checked, since usually none are left.
    RunMachineTool({"power-off"});
  }
}

}  // namespace
}  // namespace machine_tool::testing
