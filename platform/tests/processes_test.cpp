/*
 * Checks how programs are started, found, waited for and ended through the Windows-style process
 * calls of the platform layer, on a host that has /proc. The test program starts itself again: a
 * command line holding "--child" and a name runs the matching INKHOST_CHILD_MAIN body, with the
 * remaining words as its args. Such a child reports back through its exit code or through a file
 * that the test names in its first argument. A ScopedMachineRoot at the top of a test supplies the
 * folder for those files, and the tests compare the result with text or codes worked out
 * beforehand.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/path_mapping.h"
#include "platform/processes.h"
#include "platform/sync.h"
#include "platform/testing/child_process.h"
#include "platform/threads.h"

namespace {

using platform::testing::ScopedMachineRoot;

// Writes its command line and its arguments, one per line, to the file named
// by its first argument.
INKHOST_CHILD_MAIN(proc_echo_command_line) {
  // The output file is taken from args rather than from the raw command line, so a wrong split
  // tends to show up as a missing file. The loop below starts at 1 to leave this argument out of
  // the list.
  std::ofstream out(args.at(0), std::ios::binary);
  out << GetCommandLineA() << "\n";
  for (std::size_t i = 1; i < args.size(); ++i) out << "[" << args[i] << "]\n";
  return 0;
}

// Starts the command line given as its argument without waiting and ends at once.
INKHOST_CHILD_MAIN(proc_start_and_end) { return WinExec(args.at(0).c_str(), 5) > 31 ? 0 : 1; }

// ExitProcess does not return, so the body needs no return statement.
INKHOST_CHILD_MAIN(proc_exit_with) { ExitProcess(static_cast<UINT>(std::stoul(args.at(0)))); }

// Each outcome has its own exit code: 2 when no event of that name can be opened, 5 when it is
// signalled, 4 when the 30 second wait ends any other way. A test that expects 5 therefore also
// proves that the name reached the same event.
INKHOST_CHILD_MAIN(proc_wait_for_event) {
  HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, args.at(0).c_str());
  if (!event) return 2;
  return WaitForSingleObject(event, 30000) == WAIT_OBJECT_0 ? 5 : 4;
}

INKHOST_CHILD_MAIN(proc_touch) {
  // The temporary stream is closed at the end of this statement, so the text is written before the
  // child ends.
  std::ofstream(args.at(0)) << "ran";
  return 0;
}

// Gives the bare file name without its folder, so command lines built from it also depend on the
// program lookup finding the running test program by name.
std::string self_name() {
  return std::filesystem::read_symlink("/proc/self/exe").filename().string();
}

std::string upper(std::string text) {
  // The cast to unsigned char matters: toupper is undefined for negative values, which a plain
  // char can hold.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A file that can't be opened yields an empty string, not an error; wait_for_file depends on this
// when it tests for content.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Polls up to 2000 times with 5 ms between tries, about 10 seconds, then gives up. An existing but
// empty file does not count, because the child creates it before writing. Content may still be
// partial when this returns true, which is why callers pause before they read.
bool wait_for_file(const std::filesystem::path& path) {
  for (int i = 0; i < 2000; ++i) {
    if (std::filesystem::exists(path) && !read_file(path).empty()) return true;
    usleep(5000);
  }
  return false;
}

// Starts a program, waits for its end and returns its exit code, or 0xDEAD if it could not be
// started. That value lies above every code the tests expect, so a failed start can't pass for a
// result. The line is taken by value because CreateProcessA wants a writable buffer.
DWORD run_to_end(std::string line, DWORD creation_flags = 0) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, creation_flags, nullptr, nullptr, &startup, &info))
    return 0xDEAD;
  // A timeout is recorded but does not stop the function: the handles are still closed, and the
  // code returned is then that of a running process.
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 30000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return code;
}

// The child sees the exact command line, however it is spelled and whichever
// call starts it, and its arguments split by the usual rules.
struct LineCase {
  const char* name;
  const char* program_spelling;  // %s: the test program's name, %S: the same in capitals
  // Appended straight after the output path, so it must begin with its own blank.
  const char* arguments;
  const char* split;  // the arguments after the output file, one "[...]" each
  // WinExec hands back no process handle, so these cases poll for the output file instead of
  // waiting for the process.
  bool win_exec;
};
// Test listings show the case by its name.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }
class CommandLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineTest, ChildSeesTheExactString) {
  const LineCase& c = GetParam();
  ScopedMachineRoot root;
  auto output = root.path() / "line.txt";
  std::string program = c.program_spelling;
  // The search is case-sensitive, so %s and %S are distinct, and just the first occurrence is
  // replaced. A spelling such as "%S.EXE" becomes the test program's name in capitals followed by
  // .EXE.
  if (auto at = program.find("%s"); at != std::string::npos) program.replace(at, 2, self_name());
  if (auto at = program.find("%S"); at != std::string::npos) program.replace(at, 2, upper(self_name()));
  // For the case "plain" this gives the name, "--child proc_echo_command_line", the path of
  // line.txt and " a b". The child drops the path and lists the rest, so the file must hold this
  // whole line, then [a] and [b].
  std::string line = program + " --child proc_echo_command_line " + output.string() + c.arguments;
  if (c.win_exec) {
    EXPECT_GT(WinExec(line.c_str(), 5), 31u);
    ASSERT_TRUE(wait_for_file(output));
    usleep(100000);  // let it finish writing
  } else {
    ASSERT_EQ(run_to_end(line), 0u);
  }
  std::string text = read_file(output);
  EXPECT_EQ(text, line + "\n" + c.split);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineTest,
    ::testing::Values(
        LineCase{"plain", "%s", " a b", "[a]\n[b]\n", false},
        LineCase{"blanks_kept", "%s", "   two  spaces\tand a tab   ", "[two]\n[spaces]\n[and]\n[a]\n[tab]\n", false},
        LineCase{"quotes_and_backslashes", "%s", " \"two  words\" back\\\\slash \\\"q\\\" \"\" \"a\"\"b\"",
                 "[two  words]\n[back\\\\slash]\n[\"q\"]\n[]\n[a\"b]\n", false},
        LineCase{"shell_characters_are_just_text", "%s", " ;touch${IFS}pwned $(id) `id` | > x",
                 "[;touch${IFS}pwned]\n[$(id)]\n[`id`]\n[|]\n[>]\n[x]\n", false},
        LineCase{"upper_case_name_with_exe", "%S.EXE", " x", "[x]\n", false},
        LineCase{"windows_path_of_the_program", "C:\\WINDOWS\\SYSTEM\\%s.exe", " x", "[x]\n", false},
        LineCase{"quoted_program", "\"%s\"", " x", "[x]\n", false},
        LineCase{"win_exec", "%s", " /F \"C:\\TEMP\\param file.tmp\"", "[/F]\n[C:\\TEMP\\param file.tmp]\n", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Processes, AChildKeepsItsCommandLineWhenItsCreatorHasAlreadyEnded) {
  ScopedMachineRoot root;
  for (int round = 0; round < 5; ++round) {
    auto output = root.path() / ("orphan" + std::to_string(round) + ".txt");
    // Two blanks and a quoted value: joining the child's arguments again would not give this text back.
    std::string line = self_name() + " --child proc_echo_command_line " + output.string() + "  /F \"a  b\"";
    // The middle process gets the whole line as one argument, passes it to WinExec and ends. Its
    // exit code 0 means that WinExec returned more than 31, its sign of success.
    platform::testing::ChildProcess creator("proc_start_and_end", {line});
    ASSERT_EQ(creator.Wait(), 0);
    ASSERT_TRUE(wait_for_file(output));
    usleep(100000);  // let it finish writing
    EXPECT_EQ(read_file(output), line + "\n[/F]\n[a  b]\n") << "round " << round;
  }
}

// A program being started holds copies of its starter's descriptors until it
// runs its image: a file closed meanwhile must not keep its share mode there,
// or its deletion is refused although no handle of it is open.
TEST(Processes, AFileClosedWhileProgramsStartIsFreeAtOnce) {
  // One thread keeps starting programs while this one creates, closes and deletes the same file
  // over and over, so that some deletions fall into the moment between a start and the running of
  // the image.
  ScopedMachineRoot root;
  std::atomic<bool> done{false};
  std::atomic<int> started{0};  // -1 once a start failed
  std::thread starter([&] {
    const std::string line = self_name() + " --child proc_exit_with 0";
    for (; !done; ++started) {
      if (run_to_end(line) != 0) {
        ADD_FAILURE() << "a program did not start or end well";
        // Returning here skips the loop's increment, so the -1 stays in place and the main loop
        // stops waiting for ten starts.
        started = -1;
        return;
      }
    }
  });
  constexpr const char* kFile = "C:\\WINDOWS\\TEMP\\closed.bin";
  int refused = 0;
  DWORD error = ERROR_SUCCESS;
  // At least 300 rounds and as long as ten programs take to start.
  for (int i = 0; i < 300 || (started >= 0 && started < 10); ++i) {
    HANDLE file = CreateFileA(kFile, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      ADD_FAILURE() << "the file did not open: error " << GetLastError();
      // Leaves the loop rather than the test, because the starter thread must still be told to
      // stop and be joined; destroying a joinable std::thread ends the whole program.
      break;
    }
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "x", 1, &written, nullptr));
    CloseHandle(file);
    if (!DeleteFileA(kFile)) {
      ++refused;
      // Read at once, before another call can replace the last error.
      error = GetLastError();
    }
  }
  done = true;
  starter.join();
  EXPECT_EQ(refused, 0) << "deletions refused, the last with error " << error;
}

TEST(Processes, ExitCodesAndTermination) {
  ScopedMachineRoot root;
  std::string me = self_name();
  // 255 is the largest value that fits in the eight bits of a Unix exit status.
  for (DWORD code : {0u, 1u, 42u, 255u}) EXPECT_EQ(run_to_end(me + " --child proc_exit_with " + std::to_string(code)), code);

  // Manual reset and initially unsignalled: once set it stays set, so a child that begins its wait
  // late still gets through. It has to exist before the children start, or they would exit with 2.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, "go");
  std::string line = me + " --child proc_wait_for_event go";
  STARTUPINFOA startup{};
  PROCESS_INFORMATION first{}, second{};
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &first));
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &second));
  EXPECT_NE(first.dwProcessId, second.dwProcessId);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(first.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  HANDLE both[2] = {first.hProcess, second.hProcess};
  // With FALSE the wait ends as soon as one process has ended; a timeout shows that both are still
  // blocked on the event.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 50), WAIT_TIMEOUT);
  // The code 7 is none of those the child returns by itself (2, 4 or 5), so reading it back proves
  // the termination set it.
  EXPECT_TRUE(TerminateProcess(second.hProcess, 7));
  // The result carries the index of the handle that ended: 1 for second.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 30000), WAIT_OBJECT_0 + 1);
  EXPECT_TRUE(GetExitCodeProcess(second.hProcess, &code));
  EXPECT_EQ(code, 7u);
  // The main thread's handle must be signalled along with its process, hence the zero timeout.
  EXPECT_EQ(WaitForSingleObject(second.hThread, 0), WAIT_OBJECT_0);
  EXPECT_FALSE(TerminateProcess(second.hProcess, 8));  // already ended
  SetEvent(event);
  // TRUE asks for both. The second has already ended and its handle stays signalled, so this
  // really waits for the first, which the event releases with code 5.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 30000), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(first.hProcess, &code));
  EXPECT_EQ(code, 5u);
  for (HANDLE h : {first.hProcess, first.hThread, second.hProcess, second.hThread, event}) CloseHandle(h);
}

// The marker file is the evidence: it must be absent after 200 ms of suspension and present once
// the resumed child has ended.
TEST(Processes, CreatedSuspendedRunsNothingUntilResumed) {
  ScopedMachineRoot root;
  auto marker = root.path() / "started";
  std::string line = self_name() + " --child proc_touch " + marker.string();
  STARTUPINFOA startup{};
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &startup, &info));
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 200), WAIT_TIMEOUT);
  EXPECT_FALSE(std::filesystem::exists(marker));
  // ResumeThread returns the suspend count from before the call: 1 here, and 0 below, when nothing
  // is suspended any more.
  EXPECT_EQ(ResumeThread(info.hThread), 1u);
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 30000), WAIT_OBJECT_0);
  EXPECT_TRUE(std::filesystem::exists(marker));
  EXPECT_EQ(ResumeThread(info.hThread), 0u);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
}

TEST(Processes, ProgramsAreFoundByPlaceOrByName) {
  ScopedMachineRoot root;
  auto helper = platform::SystemFolder() / "Helper";
  // Each script exits with its own number, 3 here and 4 for the tool, so the runs at the end of
  // the test show which one was started.
  std::ofstream(helper) << "#!/bin/sh\nexit 3\n";
  std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
  auto notes = platform::SystemFolder() / "notes.exe";
  std::ofstream(notes) << "not executable";
  // Without an execute permission the file must not be accepted as a program, whether asked for by
  // bare name or by its full host path.
  std::filesystem::permissions(notes, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::create_directories(platform::DriveFolder('c') / "Tools");
  auto tool = platform::DriveFolder('c') / "Tools" / "tool";
  std::ofstream(tool) << "#!/bin/sh\nexit 4\n";
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  auto self = std::filesystem::read_symlink("/proc/self/exe");
  struct Case {
    std::string name;
    std::optional<std::filesystem::path> expected;
  };
  // Names match without regard to case, and a trailing .exe may be absent from the file on disk:
  // "helper.exe" finds Helper. A bare "tool.exe" finds nothing, since C:\Tools is not a place
  // searched by name. The line ending in bin\sh would reach the host's shell if ".." could climb
  // above the drive.
  const Case cases[] = {
      {self_name(), self},
      {upper(self_name()) + ".EXE", self},
      {"C:\\ANY\\WHERE\\" + self_name() + ".exe", self},  // nothing there: the name counts
      {"../../" + self_name(), self},  // only the name counts
      {"helper.exe", helper},
      {"HELPER", helper},
      {"C:\\TOOLS\\TOOL.EXE", tool},  // a full Windows path maps into the machine root
      {"c:/tools/./Tool", tool},
      {"C:\\Tools\\..\\..\\..\\Tools\\tool.exe", tool},  // never above the drive
      {"tool.exe", std::nullopt},
      {"C:\\..\\..\\..\\..\\bin\\sh", std::nullopt},
      {"notes.exe", std::nullopt},
      {"no_such_program", std::nullopt},
      {"", std::nullopt},
      {"..", std::nullopt},
      {"C:\\", std::nullopt},
      {self.string(), self},
      {notes.string(), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::ResolveProgramPath(c.name), c.expected) << c.name;
  EXPECT_EQ(run_to_end("helper.exe"), 3u);
  EXPECT_EQ(run_to_end("\"C:\\Tools\\tool.exe\" x"), 4u);

  std::string missing = "no_such_program --flag";
  STARTUPINFOA startup{};
  PROCESS_INFORMATION info{};
  EXPECT_FALSE(CreateProcessA(nullptr, missing.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // WinExec returns the error itself, and ERROR_FILE_NOT_FOUND is 2, well inside the range up to
  // 31 that means failure.
  EXPECT_EQ(WinExec("no_such_program", 5), ERROR_FILE_NOT_FOUND);
}

TEST(CommandLine, SplitsByTheUsualRules) {
  struct Case {
    const char* line;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"prog", {"prog"}},
      {"\"C:\\Program Files\\x.exe\" a", {"C:\\Program Files\\x.exe", "a"}},
      {"C:\\dir\\x.exe \\\\server\\share", {"C:\\dir\\x.exe", "\\\\server\\share"}},
      {"p a\\\\\\\"b", {"p", "a\\\"b"}},
      {"p \"a b\"c d", {"p", "a bc", "d"}},
      {"p \"\"", {"p", ""}},
      {"p \"say \"\"hi\"\"\"", {"p", "say \"hi\""}},
      {"p a\\\\\"b c\"", {"p", "a\\b c"}},
      {"p   \t ", {"p"}},
      {"p \"unterminated arg", {"p", "unterminated arg"}},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::SplitCommandLine(c.line), c.expected) << c.line;
  // Round trip: quoting each argument and splitting the joined line must give the same list back.
  // The values are the awkward ones: empty, a blank, a tab, quotes, and backslashes at the end,
  // which could otherwise swallow a closing quote. The first entry is joined unquoted because it
  // stands for the program.
  std::vector<std::string> arguments{"p", "", "a b", "q\"", "\\", "\\\"", "tail\\\\", "\t"};
  std::string joined = arguments[0];
  for (std::size_t i = 1; i < arguments.size(); ++i) joined += " " + platform::QuoteCommandLineArgument(arguments[i]);
  EXPECT_EQ(platform::SplitCommandLine(joined), arguments) << joined;
}

}  // namespace

namespace {

// Writes its host working directory and its Windows current directory, one per line.
INKHOST_CHILD_MAIN(proc_write_directory) {
  std::ofstream(args.at(0)) << std::filesystem::current_path().string() << "\n" << platform::CurrentWindowsDirectory();
  return 0;
}

// Sets this process's current Windows directory for one test.
class CurrentDirectory {
 public:
  // The old directory is saved in the initializer, before the body changes it.
  explicit CurrentDirectory(const char* path) : saved_(platform::CurrentWindowsDirectory()) {
    EXPECT_TRUE(platform::SetCurrentWindowsDirectory(path)) << path;
  }
  // Objects of this class may be nested: they are destroyed in reverse order, so each puts back
  // what the one before it had set.
  ~CurrentDirectory() { platform::SetCurrentWindowsDirectory(saved_); }

 private:
  std::string saved_;
};

TEST(Processes, AChildStartsInTheGivenDirectoryOrInItsCreators) {
  ScopedMachineRoot root;
  std::filesystem::create_directories(platform::SystemFolder());
  std::filesystem::create_directories(platform::DriveFolder('c') / "Data" / "Sub");
  std::ofstream(platform::WindowsFolder() / "WIN.INI") << "";
  CurrentDirectory current("C:\\Data");
  auto output = root.path() / "cwd.txt";
  // The host working directory and the Windows current directory are separate things: a child
  // given no directory must inherit this one from the host while reporting C:\Data as its Windows
  // directory.
  auto inherited = std::filesystem::current_path();
  // Kept in named strings because the cases below store bare pointers into them.
  const std::string host_root = root.path().string(), host_windows = platform::WindowsFolder().string();
  struct Case {
    const char* directory;           // nullptr: none given
    std::filesystem::path host;      // empty: refused with ERROR_DIRECTORY
    std::string windows;
  };
  // The Windows form is tidied but keeps the caller's letter case: "c:/windows/./system/" becomes
  // C:\windows\system, and "sub" becomes C:\Data\sub although the folder is Sub. A host path is
  // accepted as well; the machine root itself has no Windows form, so C:\Data stays current. The
  // last three are refused: a missing folder, a plain file and a name with an illegal character.
  const Case cases[] = {
      {nullptr, inherited, "C:\\Data"},
      {"\\", platform::DriveFolder('c'), "C:\\"},
      {"C:\\windows\\", platform::WindowsFolder(), "C:\\windows"},
      {"c:/windows/./system/", platform::SystemFolder(), "C:\\windows\\system"},
      {"sub", platform::DriveFolder('c') / "Data" / "Sub", "C:\\Data\\sub"},
      {"C:\\..\\..", platform::DriveFolder('c'), "C:\\"},  // never above the drive
      {host_root.c_str(), root.path(), "C:\\Data"},
      {host_windows.c_str(), platform::WindowsFolder(), "C:\\windows"},
      {"C:\\nowhere", {}, ""},
      {"C:\\WINDOWS\\WIN.INI", {}, ""},
      {"C:\\a|b", {}, ""},
  };
  for (const Case& c : cases) {
    const char* label = c.directory ? c.directory : "(none)";
    // Removes the previous case's result, which could otherwise be mistaken for this child's.
    std::filesystem::remove(output);
    std::string line = self_name() + " --child proc_write_directory " + output.string();
    STARTUPINFOA startup{};
    PROCESS_INFORMATION info{};
    BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, c.directory, &startup, &info);
    if (c.host.empty()) {
      EXPECT_FALSE(started) << label;
      EXPECT_EQ(GetLastError(), ERROR_DIRECTORY) << label;
      continue;
    }
    ASSERT_TRUE(started) << label;
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 30000), WAIT_OBJECT_0);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    // The child reports its directory with symbolic links resolved, so the expected path has to be
    // resolved too.
    std::string expected = std::filesystem::canonical(c.host).string() + "\n" + c.windows;
    EXPECT_EQ(read_file(output), expected) << label;
  }

  // WinExec gives no directory: the child starts in its creator's.
  CurrentDirectory deeper("C:\\DATA\\SUB");
  std::filesystem::remove(output);
  EXPECT_GT(WinExec((self_name() + " --child proc_write_directory " + output.string()).c_str(), 5), 31u);
  ASSERT_TRUE(wait_for_file(output));
  usleep(100000);  // let it finish writing
  EXPECT_EQ(read_file(output), std::filesystem::canonical(inherited).string() + "\nC:\\DATA\\SUB");

  // So does a child given an environment of its own, even one that names another directory.
  char environment[] = "INKHOST_CURRENT_DIRECTORY=C:\\WINDOWS\0OTHER=1\0";
  std::filesystem::remove(output);
  std::string line = self_name() + " --child proc_write_directory " + output.string();
  STARTUPINFOA startup{};
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, environment, nullptr, &startup, &info));
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 30000), WAIT_OBJECT_0);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  EXPECT_EQ(read_file(output), std::filesystem::canonical(inherited).string() + "\nC:\\DATA\\SUB");
}

}  // namespace
