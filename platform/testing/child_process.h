// Test support for cross-process behaviour: a test program re-runs itself as a
// child with "--child NAME args...", and the child runs the scenario registered
// under NAME. Children inherit the environment, so the machine root set by
// ScopedMachineRoot is theirs too.
//
//   INKHOST_CHILD_MAIN(hold_mutex) { ...; return 0; }
//   ChildProcess child("hold_mutex", {"arg"});
//   EXPECT_EQ(child.Wait(), 0);
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace platform::testing {

using ChildMain = int (*)(const std::vector<std::string>& args);

struct ChildRegistrar {
  ChildRegistrar(const char* name, ChildMain main);
};

#define INKHOST_CHILD_MAIN(name)                                                         \
  static int name##_child_main(const std::vector<std::string>& args);                    \
  static ::platform::testing::ChildRegistrar name##_child_registrar(#name, name##_child_main); \
  static int name##_child_main([[maybe_unused]] const std::vector<std::string>& args)

// Runs the registered child if argv asks for one; returns true and sets exit_code then.
bool RunChildIfRequested(int argc, char** argv, int& exit_code);

// A child process of this test program, leading a process group of its own.
// Kill (and destruction before the child ended) kills the child and whatever
// it started; destruction reaps it.
class ChildProcess {
 public:
  ChildProcess(const std::string& scenario, const std::vector<std::string>& args = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Waits for the child; its exit code, or 128 + signal when it was killed.
  int Wait();
  // Waits at most timeout_ms; false when the child is still running.
  bool WaitFor(int timeout_ms, int& exit_code);
  void Kill();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int exit_code_ = -1;
};

// What a program run to its end gave back: its exit code (128 + signal when
// killed) and everything it wrote to standard output and standard error.
struct ProgramRun {
  int exit_code;
  std::string output;
};

// Runs a program with these arguments, without a shell, and waits for it.
ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args);

// A fresh machine root in a temporary folder for the life of the object,
// set for this process and its children; removed afterwards.
class ScopedMachineRoot {
 public:
  // The root's path is at least at_least characters long: folders nested in
  // the temporary one make it deeper.
  explicit ScopedMachineRoot(std::size_t at_least = 0);
  ~ScopedMachineRoot();
  ScopedMachineRoot(const ScopedMachineRoot&) = delete;
  ScopedMachineRoot& operator=(const ScopedMachineRoot&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path made_;  // the temporary folder, removed with all in it
  std::filesystem::path path_;
  std::filesystem::path previous_;
  std::string previous_directory_;  // the process's current Windows folder before the root
};

// Folder of the built modules (shared libraries and programs).
std::filesystem::path ModuleBuildFolder();
// Folder of the modules built for tests only (never installed by the demo).
std::filesystem::path TestModuleBuildFolder();
// A tool program of the build, beside the modules folder (build/<preset>/bin).
std::filesystem::path ToolBuildPath(const std::string& name);

}  // namespace platform::testing
