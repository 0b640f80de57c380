#include "platform/testing/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "platform/internal/process_descriptor.h"
#include "platform/machine_root.h"
#include "platform/path_mapping.h"
#include "platform/spooler/spooler.h"

extern char** environ;

namespace platform::testing {
namespace {

std::map<std::string, ChildMain>& registry() {
  static std::map<std::string, ChildMain> children;
  return children;
}

std::string self_path() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) throw std::runtime_error("cannot find the test program");
  return std::string(buffer, static_cast<std::size_t>(n));
}

int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

ChildRegistrar::ChildRegistrar(const char* name, ChildMain main) { registry()[name] = main; }

bool RunChildIfRequested(int argc, char** argv, int& exit_code) {
  if (argc < 3 || std::strcmp(argv[1], "--child") != 0) return false;
  auto it = registry().find(argv[2]);
  if (it == registry().end()) {
    exit_code = 125;
    return true;
  }
  std::vector<std::string> args(argv + 3, argv + argc);
  exit_code = it->second(args);
  return true;
}

ChildProcess::ChildProcess(const std::string& scenario, const std::vector<std::string>& args) {
  std::string program = self_path();
  std::vector<std::string> words{program, "--child", scenario};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // The child leads a process group of its own, so that killing it also ends
  // the programs it started (a tool holding a lock, a program it spooled to).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  const int spawned = posix_spawn(&pid_, program.c_str(), nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) throw std::runtime_error("cannot start child " + scenario);
}

ChildProcess::~ChildProcess() {
  if (!reaped_) {
    Kill();
    Wait();
  }
}

int ChildProcess::Wait() {
  if (reaped_) return exit_code_;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  reaped_ = true;
  exit_code_ = decode_status(status);
  return exit_code_;
}

bool ChildProcess::WaitFor(int timeout_ms, int& exit_code) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!reaped_) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      exit_code_ = decode_status(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  exit_code = exit_code_;
  return true;
}

void ChildProcess::Kill() {
  if (reaped_ || pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);  // the child and every program it started
  ::kill(pid_, SIGKILL);
}

ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args) {
  // The output goes to a file: a pipe could fill up while the program runs.
  std::string output_pattern = (std::filesystem::temp_directory_path() / "inkhost-output-XXXXXX").string();
  int output = mkstemp(output_pattern.data());
  if (output < 0) throw std::runtime_error("cannot make an output file");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, output);

  std::vector<std::string> words{program.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, words.front().c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(output);
  ProgramRun run{-1, {}};
  if (spawned == 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exit_code = decode_status(status);
  }
  std::ifstream in(output_pattern, std::ios::binary);
  run.output.assign(std::istreambuf_iterator<char>(in), {});
  std::filesystem::remove(output_pattern);
  if (spawned != 0) throw std::runtime_error("cannot start " + program.string());
  return run;
}

ScopedMachineRoot::ScopedMachineRoot(std::size_t at_least) {
  previous_ = MachineRoot();
  std::string pattern = (std::filesystem::temp_directory_path() / "inkhost-root-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary machine root");
  made_ = pattern;
  path_ = made_;
  while (path_.native().size() < at_least) path_ /= "nested-folder";
  std::error_code made;
  if (path_ != made_ && !std::filesystem::create_directories(path_, made))
    throw std::runtime_error("cannot make a deep temporary machine root");
  SetMachineRoot(path_);
  EnsureMachineRootLayout();
  // A fresh machine's programs start in the Windows folder, whatever folder
  // an earlier root's test moved this process to.
  previous_directory_ = CurrentWindowsDirectory();
  SetCurrentWindowsDirectory("C:\\WINDOWS");
}

// Ends every process whose program lies in the root, as a file or as the
// path it was started by (the root's modules are links to the build's): a
// service or program a test started and did not stop would otherwise outlive
// the root, and keep whatever it holds open, such as the test's output. Each
// process is held while it is looked at, so that an id given to another
// process meanwhile is never hit.
void EndProgramsRunningFrom(const std::filesystem::path& root) {
  const std::string prefix = root.string() + "/";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const internal::ProcessDescriptor process(static_cast<pid_t>(std::stol(name)));
    char program[4096];
    const ssize_t length = ::readlink((entry.path() / "exe").c_str(), program, sizeof program - 1);
    if (length <= 0) continue;
    std::string started_as;
    std::getline(std::ifstream(entry.path() / "cmdline", std::ios::binary), started_as, '\0');
    if ((std::string_view(program, static_cast<std::size_t>(length)).starts_with(prefix) ||
         started_as.starts_with(prefix)) &&
        process.Running())
      process.Signal(SIGKILL);
  }
}

// Removes the shared-memory segments of the current machine root's named
// mappings: nothing restarts a removed root, so nothing else would.
void RemoveSharedSegmentsOfMachineRoot() {
  const std::string prefix = "inkhost-" + MachineRootToken() + "-";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(prefix)) shm_unlink(("/" + name).c_str());
  }
}

ScopedMachineRoot::~ScopedMachineRoot() {
  EndProgramsRunningFrom(path_);
  RemoveSharedSegmentsOfMachineRoot();
  // Despoolers still following jobs of this root would go on in the next one.
  DetachFromMachineRoot();
  SetMachineRoot(previous_);
  SetCurrentWindowsDirectory(previous_directory_);  // fails, keeping the Windows folder, where it is gone
  std::error_code ec;
  std::filesystem::remove_all(made_, ec);
}

std::filesystem::path ModuleBuildFolder() {
  if (const char* dir = std::getenv("INKHOST_MODULE_DIR"); dir && *dir) return dir;
  return std::filesystem::path(self_path()).parent_path().parent_path() / "modules";
}

std::filesystem::path TestModuleBuildFolder() {
  if (const char* dir = std::getenv("INKHOST_TEST_MODULE_DIR"); dir && *dir) return dir;
  return std::filesystem::path(self_path()).parent_path().parent_path() / "test-modules";
}

std::filesystem::path ToolBuildPath(const std::string& name) { return ModuleBuildFolder().parent_path() / "bin" / name; }

}  // namespace platform::testing
