// The test support keeps every test and child out of the user's own folders,
// and a relative machine root means the caller's folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/directories.h"
#include "platform/file_system.h"
#include "platform/machine_root.h"
#include "platform/path_mapping.h"
#include "platform/testing/child_process.h"

namespace {

namespace fs = std::filesystem;

std::filesystem::path MakeFolder(const char* stem) {
  std::string pattern = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) return {};
  return pattern;
}

// Sets an environment variable for the life of the object, then puts back what was there.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (previous_) setenv(name_, previous_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

fs::path TestProgram(const std::string& name) {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return fs::path(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0)).parent_path() / name;
}

bool Empty(const fs::path& folder) { return fs::is_empty(folder); }

// Run only by the test below: uses the machine root without a temporary one,
// which the test support must catch and name.
TEST(TestSupport, DISABLED_UsesThePerUserMachineRoot) { EXPECT_TRUE(platform::EnsureMachineRootLayout()); }

TEST(TestSupport, TestProgramsLeaveAnEmptyHomeUntouched) {
  fs::path home = MakeFolder("inkhost-empty-home");
  ASSERT_FALSE(home.empty());
  struct Run {
    const char* what;
    const char* program;
    const char* filter;
  };
  // Cases that once wrote into the per-user root: a child logging a message
  // box, and a spooler test whose despooler outlived its temporary root.
  const Run runs[] = {
      {"message boxes, with a child", "platform_test", "MessageBox.*"},
      {"the spooler's size protocol", "spooler_test", "SpoolerTest.EverySizedCallFollowsTheSizeQueryProtocol"},
  };
  {
    ScopedVariable home_variable("HOME", home.string());
    ScopedVariable data_variable("XDG_DATA_HOME", home.string());
    ScopedVariable root_variable(platform::kMachineRootVariable, "");
    for (const auto& run : runs) {
      SCOPED_TRACE(run.what);
      auto program = TestProgram(run.program);
      if (!fs::exists(program)) {
        ADD_FAILURE() << program << " is not built";
        continue;
      }
      // Repeated: the despooler's stray write depended on timing.
      auto result = platform::testing::RunProgram(
          program, {std::string("--gtest_filter=") + run.filter, "--gtest_repeat=10"});
      EXPECT_EQ(result.exit_code, 0) << result.output;
      EXPECT_EQ(result.output.find("per-user folders"), std::string::npos) << result.output;
      EXPECT_TRUE(Empty(home)) << "the test program wrote into " << home;
    }
  }
  fs::remove_all(home);
}

TEST(TestSupport, ATestUsingThePerUserRootFailsTheProgramByName) {
  fs::path home = MakeFolder("inkhost-empty-home");
  ASSERT_FALSE(home.empty());
  {
    ScopedVariable home_variable("HOME", home.string());
    ScopedVariable data_variable("XDG_DATA_HOME", home.string());
    auto result = platform::testing::RunProgram(
        TestProgram("platform_test"),
        {"--gtest_also_run_disabled_tests", "--gtest_filter=TestSupport.DISABLED_UsesThePerUserMachineRoot"});
    EXPECT_NE(result.exit_code, 0) << result.output;
    EXPECT_NE(result.output.find("TestSupport.DISABLED_UsesThePerUserMachineRoot wrote into the per-user folders"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("drive_c"), std::string::npos) << "what it wrote is listed: " << result.output;
  }
  EXPECT_TRUE(Empty(home)) << "the write went to the test program's own stand-in, never to the given HOME";
  fs::remove_all(home);
}

// Reports the root this child sees from its first folder and after moving to "/".
INKHOST_CHILD_MAIN(report_relative_root) {
  auto first = platform::MachineRoot();
  if (chdir("/") != 0) return 2;
  auto after = platform::MachineRoot();
  if (first != after) return 3;
  return first == fs::path(args.at(0)) ? 0 : 4;
}

TEST(MachineRoot, RelativeRootIsTakenFromTheCallersCurrentFolder) {
  fs::path folder = MakeFolder("inkhost-caller");
  ASSERT_FALSE(folder.empty());
  auto previous = fs::current_path();
  int code = -1;
  {
    ScopedVariable root_variable(platform::kMachineRootVariable, "machines/relative");
    fs::current_path(folder);
    platform::testing::ChildProcess child("report_relative_root", {(folder / "machines" / "relative").string()});
    code = child.Wait();
    fs::current_path(previous);
  }
  EXPECT_EQ(code, 0) << "3: the root moved with the folder; 4: the root is not the caller's folder's";
  EXPECT_FALSE(fs::exists(folder / "machines")) << "reading the root creates nothing";
  fs::remove_all(folder);
}

}  // namespace

namespace {

// Starts a grandchild that sleeps far longer than any test, writes its pid
// into the file named by args[0], then sleeps too.
INKHOST_CHILD_MAIN(start_sleeping_grandchild) {
  const pid_t grandchild = fork();
  if (grandchild == 0) {
    execl("/bin/sleep", "sleep", "300", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (grandchild < 0) return 1;
  FILE* out = std::fopen(args.at(0).c_str(), "w");
  if (!out) return 2;
  std::fprintf(out, "%d\n", static_cast<int>(grandchild));
  std::fclose(out);
  sleep(300);
  return 0;
}

// True once the process is gone or only a zombie awaiting its reaper.
bool Ended(pid_t pid) {
  if (kill(pid, 0) != 0) return true;
  std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!stat) return true;
  char state = '?';
  const int read = std::fscanf(stat, "%*d %*s %c", &state);
  std::fclose(stat);
  return read == 1 && state == 'Z';
}

}  // namespace

// A killed child takes the programs it started with it: none is left running,
// holding locks or files, after the test.
TEST(TestSupport, KillingAChildEndsWhatItStarted) {
  const fs::path folder = MakeFolder("inkhost-grandchild");
  ASSERT_FALSE(folder.empty());
  const fs::path pid_file = folder / "pid";
  platform::testing::ChildProcess child("start_sleeping_grandchild", {pid_file.string()});
  pid_t grandchild = 0;
  // Two program starts away: up to a minute on a loaded machine.
  for (int tries = 0; tries < 6000 && grandchild == 0; ++tries) {
    if (std::FILE* in = std::fopen(pid_file.c_str(), "r")) {
      int value = 0;
      if (std::fscanf(in, "%d", &value) == 1) grandchild = value;
      std::fclose(in);
    }
    if (grandchild == 0) usleep(10000);
  }
  ASSERT_NE(grandchild, 0) << "the child did not start its grandchild";
  child.Kill();
  EXPECT_EQ(child.Wait(), 128 + SIGKILL);
  bool ended = false;
  for (int tries = 0; tries < 6000 && !ended; ++tries) {
    ended = Ended(grandchild);
    if (!ended) usleep(10000);
  }
  if (!ended) kill(grandchild, SIGKILL);
  EXPECT_TRUE(ended) << "the grandchild " << grandchild << " outlived its killed parent";
  fs::remove_all(folder);
}

// A program the root's files start outlives no root, even when the file is a
// link to a program elsewhere (as the root's modules are links to the build's).
TEST(TestSupport, AProgramStartedThroughALinkInTheRootEndsWithTheRoot) {
  pid_t started = 0;
  {
    platform::testing::ScopedMachineRoot root;
    const fs::path link = root.path() / "drive_c" / "sleeper";
    fs::create_symlink("/bin/sleep", link);
    // The root must end only once the program runs: the pipe's write end
    // closes on the program's execution, and the read below then ends.
    int executed[2];
    ASSERT_EQ(pipe2(executed, O_CLOEXEC), 0);
    started = fork();
    if (started == 0) {
      execl(link.c_str(), link.c_str(), "300", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(executed[1]);
    ASSERT_GT(started, 0);
    char ignored = 0;
    while (read(executed[0], &ignored, 1) < 0 && errno == EINTR) {
    }
    close(executed[0]);
  }
  bool ended = false;
  // On a loaded machine the kill may take a while to show: up to a minute.
  for (int tries = 0; tries < 6000 && !ended; ++tries) {
    ended = Ended(started);
    if (!ended) usleep(10000);
  }
  if (!ended) kill(started, SIGKILL);
  waitpid(started, nullptr, 0);
  EXPECT_TRUE(ended) << "the program started through the root's link outlived the root";
}

// Each temporary root starts in its Windows folder, as a fresh machine's
// programs do, and gives the process back the folder it had when it ends.
TEST(TestSupport, ATemporaryRootStartsInTheWindowsFolderAndGivesTheFolderBack) {
  platform::testing::ScopedMachineRoot outer;
  ASSERT_TRUE(CreateDirectoryA("C:\\data", nullptr));
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\data"));
  {
    platform::testing::ScopedMachineRoot inner;
    EXPECT_EQ(platform::CurrentWindowsDirectory(), "C:\\WINDOWS");
  }
  EXPECT_EQ(platform::CurrentWindowsDirectory(), "C:\\data");
}
