// Batch files: the command processor's language, and CreateProcess running a
// batch file through it; priority classes of processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/batch_script.h"
#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/path_mapping.h"
#include "platform/processes.h"
#include "platform/sync.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "platform/threads.h"

namespace {

using Kind = platform::BatchCommand::Kind;
using platform::testing::ScopedMachineRoot;

// Writes its host priority (nice) and its priority class to the file named by its argument.
INKHOST_CHILD_MAIN(batch_report_priority) {
  // An idle child writes "19 64": nice 19, then IDLE_PRIORITY_CLASS (0x40) in decimal. The space
  // lets the test read both back with two extractions.
  std::ofstream(args.at(0)) << getpriority(PRIO_PROCESS, 0) << " " << GetPriorityClass(GetCurrentProcess());
  return 0;
}

// Starts the batch file suspended, writes its process id to the file named by
// the second argument and ends without resuming it.
INKHOST_CHILD_MAIN(batch_start_suspended) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // A failed start gives exit code 1, which the waiting test tells apart from the 0 of a batch
  // left suspended.
  if (!CreateProcessA(args.at(0).c_str(), nullptr, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, "\\", &startup,
                      &info))
    return 1;
  // The id is the host's process id, so the test can probe the batch with kill after this process
  // has gone.
  std::ofstream(args.at(1)) << info.dwProcessId;
  return 0;
}

// One line of batch text and what the parser should make of it; path and label are empty where the
// command carries none.
struct ParseCase {
  const char* line;
  Kind kind;
  const char* path;
  const char* label;
};

// Each row is parsed on its own, so one bad line cannot hide behind another. The rows cover
// keywords in mixed case, quoted paths with spaces, a percent sign kept literally, and known
// commands with missing or surplus words, which are invalid rather than half understood. The check
// after the loop expects 4 commands from ":A", "del x", a blank line and "goto A", so a blank line
// between others counts as one.
TEST(BatchScript, EachLineIsOneKnownCommandOrInvalid) {
  const ParseCase cases[] = {
      {"", Kind::kNothing, "", ""},
      {"   \t", Kind::kNothing, "", ""},
      {":Repeat", Kind::kLabel, "", "Repeat"},
      {"  :Repeat  ", Kind::kLabel, "", "Repeat"},
      {"rem rmdir \"C:\\X\"", Kind::kNothing, "", ""},
      {"REM", Kind::kNothing, "", ""},
      {"goto Repeat", Kind::kGoto, "", "Repeat"},
      {"GOTO :repeat", Kind::kGoto, "", "repeat"},
      {"del \"C:\\Program Files\\a.dll\"", Kind::kDelete, "C:\\Program Files\\a.dll", ""},
      {"del C:\\a%PATH%.dll", Kind::kDelete, "C:\\a%PATH%.dll", ""},  // never expanded
      {"rmdir \"C:\\K L\"", Kind::kRemoveDirectory, "C:\\K L", ""},
      {"if exist \"C:\\a b\" goto Repeat", Kind::kGotoIfExists, "C:\\a b", "Repeat"},
      {"If Exist C:\\a Goto R", Kind::kGotoIfExists, "C:\\a", "R"},
      {"remove x", Kind::kInvalid, "", ""},
      {"echo hello", Kind::kInvalid, "", ""},
      {"set X=1", Kind::kInvalid, "", ""},
      {"del", Kind::kInvalid, "", ""},
      {"del a b", Kind::kInvalid, "", ""},
      {"del \"unclosed", Kind::kInvalid, "", ""},
      {"del \"\"", Kind::kInvalid, "", ""},
      {"goto", Kind::kInvalid, "", ""},
      {"goto a b", Kind::kInvalid, "", ""},
      {"if exist x", Kind::kInvalid, "", ""},
      {"if exist x goto", Kind::kInvalid, "", ""},
      {"if not exist x goto a", Kind::kInvalid, "", ""},
      {"if exist x goto a b", Kind::kInvalid, "", ""},
      {"%COMSPEC%", Kind::kInvalid, "", ""},
  };
  for (const ParseCase& c : cases) {
    auto commands = platform::ParseBatch(c.line);
    // The parser may return nothing for an empty line; a default BatchCommand then stands in, so
    // the row is still compared and commands[0] is not read from an empty vector.
    const platform::BatchCommand command = commands.empty() ? platform::BatchCommand{} : commands[0];
    EXPECT_LE(commands.size(), 1u) << c.line;
    EXPECT_EQ(command.kind, c.kind) << c.line;
    EXPECT_EQ(command.path, c.path) << c.line;
    EXPECT_EQ(command.label, c.label) << c.line;
  }
  // Lines end with CR LF or LF alone.
  EXPECT_EQ(platform::ParseBatch(":A\r\ndel x\r\n\ngoto A").size(), 4u);
}

// A machine of names that exist, recording what the batch does to it.
struct FakeMachine {
  // Starts empty, so every name but a counted "x" is absent unless a test adds it.
  std::set<std::string> present;
  std::vector<std::string> done;
  int waits = 0;
  int exists_until_checks = -1;  // "x" disappears after this many checks
  // The callbacks capture this, so the machine has to outlive the actions made from it.
  platform::BatchActions Actions() {
    platform::BatchActions actions;
    actions.exists = [this](const std::string& path) {
      // The counter is tested before it is lowered: starting at 2, the checks answer yes, yes, no
      // and leave it at -1. From then on "x" is looked up in present like other names. Deleting
      // "x" does not touch the counter, which is how a file that resists deletion for a while is
      // imitated.
      if (path == "x" && exists_until_checks >= 0) return exists_until_checks-- > 0;
      return present.count(path) > 0;
    };
    actions.delete_file = [this](const std::string& path) {
      done.push_back("del " + path);
      present.erase(path);
    };
    // Only recorded; present is left as it was.
    actions.remove_directory = [this](const std::string& path) { done.push_back("rmdir " + path); };
    actions.wait_before_backward_jump = [this] { ++waits; };
    return actions;
  }
};

// A script, the state of the fake machine it meets, and what should be left behind: exit code,
// actions, waits and the reason for stopping.
struct RunCase {
  const char* name;
  const char* script;
  int exists_until_checks;
  int exit_code;
  const char* done;  // the actions, joined by "; "
  int waits;
  const char* stop;  // "line N: reason" when it ends with 1
};

// Runs whole scripts against a FakeMachine, so no real file is touched and no real time is spent
// waiting. In the poll loop "x" exists for 2 checks: del x runs three times, the jump back is
// taken twice, hence 2 waits, and rmdir d follows. In the case with two labels L, the single wait
// shows that the jump went back to the first; a jump forward to the second would give 0.
TEST(BatchScript, RunsLoopsJumpsAndStopsAtTheFirstUnknownLine) {
  const RunCase cases[] = {
      {"a poll loop waits at every backward jump", ":R\r\ndel x\r\nif exist x goto R\r\nrmdir d\r\n", 2, 0,
       "del x; del x; del x; rmdir d", 2, ""},
      {"a forward jump skips and does not wait", "goto End\r\ndel a\r\n:end\r\ndel b\r\n", -1, 0, "del b", 0, ""},
      {"an unknown line ends with 1 after what ran", "del a\r\n  echo x \r\ndel b\r\n", -1, 1, "del a", 0,
       "line 2: 'echo x' is not a command it carries out (it knows labels, goto, if exist ... goto, del, rmdir and "
       "rem)"},
      {"a known command of the wrong shape is named too", "rem x\r\n\r\ndel a b\r\n", -1, 1, "", 0,
       "line 3: 'del a b' is not a command it carries out"},
      {"a jump to no label ends with 1", "del a\r\ngoto Nowhere\r\ndel b\r\n", -1, 1, "del a", 0,
       "line 2: there is no label 'Nowhere' to go to"},
      {"a commented rmdir does nothing", "rem rmdir \"C:\\T\"\r\ndel \"C:\\b.bat\"\r\n", -1, 0, "del C:\\b.bat", 0, ""},
      {"the first of two labels is the target", ":L\r\nif exist x goto L\r\n:L\r\ndel y\r\n", 1, 0, "del y", 1, ""},
      {"an empty script ends with 0", "", -1, 0, "", 0, ""},
      {"a loop that never ends is cut by the bound", ":A\r\ngoto A\r\n", -1, 1, "", 999,
       "line 2: it ran 1000 commands without reaching its end"},
  };
  for (const RunCase& c : cases) {
    FakeMachine machine;
    machine.exists_until_checks = c.exists_until_checks;
    platform::BatchStop stop;
    // The bound of 1000 commands is what ends the endless loop among the cases; the others finish
    // long before it.
    const int code = platform::RunBatch(platform::ParseBatch(c.script), machine.Actions(), 1000, &stop);
    std::string done;
    for (const std::string& action : machine.done) done += (done.empty() ? "" : "; ") + action;
    EXPECT_EQ(code, c.exit_code) << c.name;
    EXPECT_EQ(done, c.done) << c.name;
    EXPECT_EQ(machine.waits, c.waits) << c.name;
    const std::string said = stop.line == 0 ? "" : "line " + std::to_string(stop.line) + ": " + stop.reason;
    // Only the beginning is compared, so a row may give the start of a long reason.
    EXPECT_EQ(said.substr(0, std::string(c.stop).size()), c.stop) << c.name;
    // An empty expectation is a prefix of any text and would pass the check above, so this one
    // catches a stop that was not expected.
    EXPECT_EQ(said.empty(), std::string(c.stop).empty()) << c.name;
  }
  // A loop that never ends is cut by the bound, also without a note of where.
  FakeMachine forever;
  // Here the bound is 50 and no BatchStop is passed, so the result must not depend on having one.
  EXPECT_EQ(platform::RunBatch(platform::ParseBatch(":A\r\ngoto A\r\n"), forever.Actions(), 50), 1);
}

TEST(BatchScript, FileNamesOfBatchFiles) {
  // The extension counts in any mix of case, with or without a folder in front.
  for (const char* name : {"a.bat", "C:\\T\\DelKLSet.BAT", "x.Cmd"}) EXPECT_TRUE(platform::IsBatchFileName(name)) << name;
  // Only the last extension counts, so "a.bat.exe" is no batch file, and "bat" without a dot is
  // none either.
  for (const char* name : {"bat", ".ba", "a.bat.exe", "a.btm", ""}) EXPECT_FALSE(platform::IsBatchFileName(name)) << name;
}

// Gives an empty path when the Windows path cannot be mapped, so the file operation using it fails
// visibly in the test.
std::filesystem::path HostOf(const std::string& windows_path) {
  auto host = platform::HostPathFromWindowsPath(windows_path, true);
  return host ? *host : std::filesystem::path();
}

// Returns the exit code, or 0xDEAD0000 combined with the last error when the process cannot start:
// ERROR_FILE_NOT_FOUND (2) gives 0xDEAD0002. That keeps a failed start apart from a small exit
// code such as 1. The line is taken by value because CreateProcessA wants a writable buffer, and
// the caller's copy stays unchanged.
DWORD RunAndWait(const char* application, std::string line, DWORD flags = 0) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(application, line.empty() ? nullptr : line.data(), nullptr, nullptr, FALSE, flags, nullptr,
                      "\\", &startup, &info))
    return 0xDEAD0000 | GetLastError();
  // A timeout is recorded as a failure without returning, so the handles are still closed below.
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 30000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return code;
}

// Runs real batch files against a temporary machine root. The first script empties the folder
// before it removes it and deletes its own file last, and must still end with 0. The later calls
// cover a batch named only by its command line and one that does not exist.
TEST(BatchFiles, CreateProcessRunsThemThroughTheCommandProcessor) {
  ScopedMachineRoot root;
  platform::testing::InstallBuiltModules();
  std::filesystem::create_directories(HostOf("C:\\K L"));
  std::filesystem::create_directories(HostOf("C:\\TEMP"));
  // The percent signs are part of the file's name; if the script's del expanded %PATH%, this file
  // would survive and the folder check would fail.
  std::ofstream(HostOf("C:\\K L\\a%PATH%.dll")) << "a";
  std::ofstream(HostOf("C:\\K L\\b.exe")) << "b";
  std::ofstream(HostOf("C:\\TEMP\\run.bat"))
      << ":Repeat\r\ndel \"C:\\K L\\a%PATH%.dll\"\r\ndel \"C:\\K L\\b.exe\"\r\n"
         "if exist \"C:\\K L\\b.exe\" goto Repeat\r\nrmdir \"C:\\K L\"\r\ndel \"C:\\TEMP\\run.bat\"\r\n";
  EXPECT_EQ(RunAndWait("C:\\TEMP\\run.bat", ""), 0u);
  EXPECT_FALSE(std::filesystem::exists(HostOf("C:\\K L")));  // files, folder
  EXPECT_FALSE(std::filesystem::exists(HostOf("C:\\TEMP\\run.bat")));  // and the batch itself

  // By its command line too, ".cmd" alike; a line it does not know gives 1.
  std::ofstream(HostOf("C:\\TEMP\\bad.cmd")) << "rem fine\r\necho not known\r\n";
  // With no application name, the batch file has to be found from the command line. The unknown
  // echo line is what makes the code 1.
  EXPECT_EQ(RunAndWait(nullptr, "C:\\TEMP\\bad.cmd"), 1u);
  // A batch file that is not there.
  EXPECT_EQ(RunAndWait("C:\\TEMP\\none.bat", ""), 0xDEAD0000 | ERROR_FILE_NOT_FOUND);
}

// A suspended batch is held by the command processor itself: nothing of it
// runs before its creator resumes it, and nothing at all when the creator
// ends without doing so.
TEST(BatchFiles, ASuspendedBatchRunsOnlyOnceResumed) {
  ScopedMachineRoot root;
  platform::testing::InstallBuiltModules();
  std::filesystem::create_directories(HostOf("C:\\TEMP"));
  std::ofstream(HostOf("C:\\TEMP\\run.bat")) << "del \"C:\\TEMP\\kept.txt\"\r\n";
  std::ofstream(HostOf("C:\\TEMP\\kept.txt")) << "k";

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessA("C:\\TEMP\\run.bat", nullptr, nullptr, nullptr, FALSE,
                             CREATE_SUSPENDED | IDLE_PRIORITY_CLASS, nullptr, "\\", &startup, &info));
  // 19 is the weakest nice value. It is read while the batch is still suspended, so the class was
  // applied at creation.
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(info.dwProcessId)), 19);  // lowered before it runs
  // The timeout is the wanted result: 300 ms give a batch that wrongly runs the time to end or to
  // delete the file.
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 300), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(std::filesystem::exists(HostOf("C:\\TEMP\\kept.txt")));
  ResumeThread(info.hThread);
  ASSERT_EQ(WaitForSingleObject(info.hProcess, 30000), WAIT_OBJECT_0);
  // Starts at a value the batch does not return, so a failed query cannot pass for exit code 0.
  DWORD code = 99;
  GetExitCodeProcess(info.hProcess, &code);
  EXPECT_EQ(code, 0u);
  EXPECT_FALSE(std::filesystem::exists(HostOf("C:\\TEMP\\kept.txt")));
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);

  // A creator that ends without resuming: the batch ends without running.
  std::ofstream(HostOf("C:\\TEMP\\kept.txt")) << "k";
  const auto pid_file = root.path() / "batch.pid";
  // The batch has to be started by another process, because this test is about a creator that ends
  // while its batch is suspended.
  platform::testing::ChildProcess creator("batch_start_suspended", {"C:\\TEMP\\run.bat", pid_file.string()});
  ASSERT_EQ(creator.Wait(), 0);
  pid_t batch = 0;
  std::ifstream(pid_file) >> batch;
  // Guards the calls below: kill with process id 0 would address this test's own process group and
  // succeed.
  ASSERT_GT(batch, 0);
  // Signal 0 only asks whether the process exists. The batch is not this process's child and
  // cannot be waited for, so it is polled for up to 3000 times 10 ms, about 30 seconds.
  for (int i = 0; i < 3000 && kill(batch, 0) == 0; ++i) Sleep(10);
  EXPECT_NE(kill(batch, 0), 0) << "the batch still runs";
  // Checked once the batch is gone, so the surviving file shows that it ended without running its
  // del.
  EXPECT_TRUE(std::filesystem::exists(HostOf("C:\\TEMP\\kept.txt")));
}

// Covers three ways to set a class: at creation, on a suspended child, and on the calling process.
// The idle class also changes the host's nice value, while the high class is only remembered.
TEST(Priority, IdleLowersAChildAndHigherClassesAreRecordedOnly) {
  ScopedMachineRoot root;
  const auto report = root.path() / "priority";
  // The test program starts itself again as the child scenario batch_report_priority, with the
  // report file as its argument.
  std::string line = std::filesystem::read_symlink("/proc/self/exe").filename().string() +
                     " --child batch_report_priority " + report.string();
  EXPECT_EQ(RunAndWait(nullptr, line, IDLE_PRIORITY_CLASS), 0u);
  std::ifstream in(report);
  int nice = 0;
  DWORD reported = 0;
  in >> nice >> reported;
  // Both values come from inside the child; a missing or empty report would leave them at 0 and
  // fail here.
  EXPECT_EQ(nice, 19);
  EXPECT_EQ(reported, IDLE_PRIORITY_CLASS);

  // A suspended child lowered before it runs; its class as set.
  STARTUPINFOA startup{};
  PROCESS_INFORMATION info{};
  // RunAndWait worked on its own copy, so line is still intact for this second start.
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED | HIGH_PRIORITY_CLASS,
                             nullptr, nullptr, &startup, &info));
  EXPECT_EQ(GetPriorityClass(info.hProcess), HIGH_PRIORITY_CLASS);
  EXPECT_TRUE(SetPriorityClass(info.hProcess, IDLE_PRIORITY_CLASS));
  EXPECT_EQ(GetPriorityClass(info.hProcess), IDLE_PRIORITY_CLASS);
  // Read before ResumeThread, so the lower priority is in place before the child does any work.
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(info.dwProcessId)), 19);
  ResumeThread(info.hThread);
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 30000), WAIT_OBJECT_0);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);

  // The caller's own class: recorded, never raised.
  const int before = getpriority(PRIO_PROCESS, 0);
  const DWORD previous = GetPriorityClass(GetCurrentProcess());
  EXPECT_TRUE(SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS));
  EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), HIGH_PRIORITY_CLASS);
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), before);
  EXPECT_TRUE(SetPriorityClass(GetCurrentProcess(), previous));

  // Clears the error first, so the code checked below comes from the rejected call and not from an
  // earlier one.
  SetLastError(0);
  EXPECT_FALSE(SetPriorityClass(GetCurrentProcess(), 0x12345));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A made-up handle value: GetPriorityClass reports failure by returning 0, with the reason in
  // the last error.
  EXPECT_EQ(GetPriorityClass(reinterpret_cast<HANDLE>(0x777)), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
