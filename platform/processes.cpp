#include "platform/processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/access_tokens.h"
#include "platform/batch_script.h"
#include "platform/internal/shared_memory_start.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/path_mapping.h"
#include "platform/suspension.h"
#include "platform/sync_state.h"
#include "platform/threads.h"

extern char** environ;

namespace platform {
namespace {

// The exact command line travels to the child in this variable, prefixed by
// the child's own process id (the child writes it in before it executes the
// program) so that a grandchild started by other means never takes it for its
// own, while a child whose creator has already ended still does.
constexpr const char* kCommandLineVariable = "INKHOST_COMMAND_LINE";
constexpr std::size_t kProcessIdDigits = 10;
HANDLE const kCurrentProcessPseudoHandle = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));

std::string& command_line_storage() {
  static std::string line;
  return line;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string quote_program(std::string_view program) {
  bool needs = program.empty();
  for (char c : program) needs = needs || is_blank(c);
  return needs ? "\"" + std::string(program) + "\"" : std::string(program);
}

std::string self_program_path() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// This process's command line: the one its creator passed, else argv joined.
__attribute__((constructor)) void capture_command_line() {
  std::string& line = command_line_storage();
  if (const char* passed = std::getenv(kCommandLineVariable)) {
    const char* colon = std::strchr(passed, ':');
    if (colon && std::strtol(passed, nullptr, 10) == static_cast<long>(getpid())) line = colon + 1;
    unsetenv(kCommandLineVariable);
    if (!line.empty()) return;
  }
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t start = 0;
  bool first = true;
  while (start < raw.size()) {
    std::size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    std::string_view argument(raw.data() + start, end - start);
    if (!first) line += ' ';
    line += first ? quote_program(argument) : QuoteCommandLineArgument(argument);
    first = false;
    start = end + 1;
  }
}

class ProcessObject : public LocalWaitable {
 public:
  ProcessObject() : LocalWaitable(SyncKind::kProcess, "process") {}
  pid_t pid = 0;
  std::mutex control;
  bool ended = false;                  // the child is a zombie or reaped: its pid may not be signalled
  bool terminated = false;
  DWORD terminate_code = 0;
  int gate_fd = -1;                    // write end that lets a suspended child run
  DWORD priority_class = NORMAL_PRIORITY_CLASS;
  std::shared_ptr<LocalWaitable> main_thread;

  ~ProcessObject() override {
    if (gate_fd >= 0) close(gate_fd);
  }

  bool OpenGate() {
    DeferSuspension defer;
    std::lock_guard guard(control);
    if (gate_fd < 0) return false;
    char go = 1;
    while (write(gate_fd, &go, 1) < 0 && errno == EINTR) {
    }
    close(gate_fd);
    gate_fd = -1;
    return true;
  }
};

// The first thread of a child process: resuming it lets a suspended child run.
class ChildMainThread : public ThreadHandleObject {
 public:
  std::weak_ptr<ProcessObject> process;
  DWORD Suspend() override {
    SetLastError(ERROR_ACCESS_DENIED);
    return static_cast<DWORD>(-1);
  }
  DWORD Resume() override {
    auto owner = process.lock();
    return owner && owner->OpenGate() ? 1 : 0;
  }
};

void watch_child(std::shared_ptr<ProcessObject> process, std::shared_ptr<ChildMainThread> thread) {
  std::thread([process, thread] {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(process->pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    DWORD code;
    {
      std::lock_guard guard(process->control);
      process->ended = true;
      if (process->terminated)
        code = process->terminate_code;
      else if (info.si_code == CLD_EXITED)
        code = static_cast<DWORD>(info.si_status);
      else
        code = 128 + static_cast<DWORD>(info.si_status);
    }
    int status;
    while (waitpid(process->pid, &status, 0) < 0 && errno == EINTR) {
    }
    SignalEnded(thread->state(), code);
    SignalEnded(process->state(), code);
  }).detach();
}

// The handles of a started child; gate_fd is the write end that resumes a
// suspended one (-1 when it runs already).
BOOL register_child(pid_t pid, DWORD priority_class, int gate_fd, LPPROCESS_INFORMATION information) {
  auto process = std::make_shared<ProcessObject>();
  process->pid = pid;
  process->priority_class = priority_class;
  process->gate_fd = gate_fd;
  auto thread = std::make_shared<ChildMainThread>();
  thread->process = process;
  watch_child(process, thread);
  information->hProcess = RegisterHandle(process);
  information->hThread = RegisterHandle(thread);
  information->dwProcessId = static_cast<DWORD>(pid);
  information->dwThreadId = static_cast<DWORD>(pid);
  return TRUE;
}

std::vector<std::string> environment_for_child(LPVOID block, const std::string& command_line,
                                               const std::string& current_directory) {
  std::vector<std::string> variables;
  std::string prefix = std::string(kCommandLineVariable) + "=";
  std::string directory_prefix = std::string(kCurrentDirectoryVariable) + "=";
  if (block) {
    for (const char* p = static_cast<const char*>(block); *p; p += std::strlen(p) + 1) variables.emplace_back(p);
  } else {
    for (char** p = environ; *p; ++p) variables.emplace_back(*p);
  }
  // The child belongs to the same machine whatever environment it is given,
  // and wherever it starts: the root goes to it as an absolute path, with
  // the identity of the folder that path names now.
  std::string root_prefix = std::string(kMachineRootVariable) + "=";
  std::string identity_prefix = std::string(kMachineRootIdentityVariable) + "=";
  std::erase_if(variables, [&](const std::string& v) {
    return v.rfind(root_prefix, 0) == 0 || v.rfind(identity_prefix, 0) == 0;
  });
  variables.push_back(root_prefix + MachineRoot().string());
  if (auto identity = MachineRootStartIdentity(MachineRoot())) variables.push_back(identity_prefix + *identity);
  const std::string gate_prefix = std::string(kBatchStartGateVariable) + "=";
  std::erase_if(variables, [&](const std::string& v) {
    return v.rfind(prefix, 0) == 0 || v.rfind(directory_prefix, 0) == 0 || v.rfind(gate_prefix, 0) == 0;
  });
  // A child runs under its parent's account unless its creator names one (the service manager: LocalSystem).
  std::string account_prefix = std::string(kAccountVariable) + "=";
  if (std::none_of(variables.begin(), variables.end(),
                   [&](const std::string& v) { return v.rfind(account_prefix, 0) == 0; }))
    variables.push_back(account_prefix + (ProcessAccount() == Account::kLocalSystem ? "system" : "user"));
  // The child's process id is not known yet: a field of zeros it fills in.
  variables.push_back(prefix + std::string(kProcessIdDigits, '0') + ":" + command_line);
  variables.push_back(directory_prefix + current_directory);
  return variables;
}

// In the forked child, before exec: its process id into the command-line
// variable's field (no allocation: only async-signal-safe work after a fork).
void fill_process_id_field(char* variable, std::size_t name_length) {
  long pid = static_cast<long>(getpid());
  char* field = variable + name_length;
  for (std::size_t i = kProcessIdDigits; i-- > 0;) {
    field[i] = static_cast<char>('0' + pid % 10);
    pid /= 10;
  }
}

bool is_program_file(const std::filesystem::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The executable file of a host folder named like a program, with or without
// its ".exe" ending (programs here have none), without regard to case.
std::optional<std::filesystem::path> find_program_in(const std::filesystem::path& folder, std::string_view name) {
  if (name.empty()) return std::nullopt;
  bool has_exe = name.size() > 4 && FileNamesEqual(name.substr(name.size() - 4), ".exe");
  const std::string candidates[] = {std::string(name),
                                    has_exe ? std::string(name.substr(0, name.size() - 4)) : std::string(name) + ".exe"};
  for (const std::string& candidate : candidates) {
    auto found = FindHostEntry(folder, candidate);
    if (found && is_program_file(*found)) return found;
  }
  return std::nullopt;
}

// Where a child starts: its host folder and the Windows path it is given.
struct WorkingDirectory {
  std::filesystem::path host;
  std::string windows;
};

// A host absolute path is used as it stands (a folder outside the machine
// root leaves the child the caller's current directory for Windows paths);
// anything else is a Windows path, made full against the caller's current
// directory and mapped into the machine root. nullopt when it is no folder.
std::optional<WorkingDirectory> working_directory_of(std::string_view directory) {
  WorkingDirectory result;
  if (!directory.empty() && directory.front() == '/') {
    result.host = std::filesystem::path(directory);
    result.windows = WindowsPathFromHostPath(result.host).value_or(CurrentWindowsDirectory());
  } else {
    auto full = FullWindowsPath(directory);
    if (!full) return std::nullopt;
    auto host = HostPathFromWindowsPath(*full, false);
    if (!host) return std::nullopt;
    result.host = std::move(*host);
    result.windows = std::move(*full);
  }
  struct stat st;
  if (::stat(result.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return result;
}

// The host's lowest priority, which IDLE_PRIORITY_CLASS stands for.
constexpr int kIdleNice = 19;

// The priority class that creation flags ask for.
DWORD priority_class_of(DWORD creation_flags) {
  for (DWORD c : {IDLE_PRIORITY_CLASS, BELOW_NORMAL_PRIORITY_CLASS, ABOVE_NORMAL_PRIORITY_CLASS, HIGH_PRIORITY_CLASS,
                  REALTIME_PRIORITY_CLASS}) {
    if (creation_flags & c) return c;
  }
  return NORMAL_PRIORITY_CLASS;
}

bool is_priority_class(DWORD c) {
  return c == IDLE_PRIORITY_CLASS || c == BELOW_NORMAL_PRIORITY_CLASS || c == NORMAL_PRIORITY_CLASS ||
         c == ABOVE_NORMAL_PRIORITY_CLASS || c == HIGH_PRIORITY_CLASS || c == REALTIME_PRIORITY_CLASS;
}

// The calling process's class; a process started idle reports it.
std::atomic<DWORD>& own_priority_class() {
  static std::atomic<DWORD> value{getpriority(PRIO_PROCESS, 0) >= kIdleNice ? IDLE_PRIORITY_CLASS
                                                                              : NORMAL_PRIORITY_CLASS};
  return value;
}

// The batch file a program name stands for.
struct BatchFile {
  bool is_batch = false;
  std::string windows_path;  // empty when the file does not exist
};

BatchFile batch_file_of(LPCSTR application_name, const std::string& command_line) {
  std::string name;
  if (application_name && *application_name) {
    name = application_name;
  } else {
    auto words = SplitCommandLine(command_line);
    if (!words.empty()) name = words[0];
  }
  BatchFile batch;
  batch.is_batch = IsBatchFileName(name);
  if (!batch.is_batch) return batch;
  auto full = FullWindowsPath(name);
  if (!full) return batch;
  auto host = HostPathFromWindowsPath(*full, false);
  std::error_code ec;
  if (host && std::filesystem::is_regular_file(*host, ec)) batch.windows_path = *full;
  return batch;
}

std::optional<std::filesystem::path> program_of(LPCSTR application_name, const std::string& command_line) {
  if (application_name && *application_name) return ResolveProgramPath(application_name);
  if (command_line.empty()) return std::nullopt;
  auto words = SplitCommandLine(command_line);
  if (words.empty()) return std::nullopt;
  if (auto path = ResolveProgramPath(words[0])) return path;
  // An unquoted name with blanks: try ever longer runs of it, as the original does.
  if (command_line[0] != '"') {
    for (std::size_t i = 0; i < command_line.size(); ++i) {
      if (is_blank(command_line[i]) && i > 0)
        if (auto path = ResolveProgramPath(command_line.substr(0, i))) return path;
    }
    if (auto path = ResolveProgramPath(command_line)) return path;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> ResolveProgramPath(std::string_view program) {
  if (program.empty()) return std::nullopt;
  if (program.front() == '/') {
    std::filesystem::path path(program);
    if (is_program_file(path)) return path;
    return std::nullopt;
  }
  // A full Windows path names the program's place in the machine root.
  if (IsDrivePath(program)) {
    if (auto full = FullWindowsPath(program)) {
      std::size_t slash = full->find_last_of('\\');
      std::string folder = full->substr(0, slash == 2 ? 3 : slash);
      if (auto host_folder = HostPathFromWindowsPath(folder, false))
        if (auto found = find_program_in(*host_folder, std::string_view(*full).substr(slash + 1))) return found;
    }
  }
  // Otherwise, or when it is not there, the name alone counts.
  std::size_t cut = program.find_last_of("\\/:");
  std::string_view name = cut == std::string_view::npos ? program : program.substr(cut + 1);
  std::vector<std::filesystem::path> folders{SystemFolder()};
  std::string self = self_program_path();
  if (!self.empty()) folders.push_back(std::filesystem::path(self).parent_path());
  for (const auto& folder : folders)
    if (auto found = find_program_in(folder, name)) return found;
  return std::nullopt;
}

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> arguments;
  if (line.empty()) return arguments;
  std::size_t i = 0;
  // The program name: quotes group, nothing escapes.
  std::string program;
  bool quoted = false;
  for (; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (is_blank(c) && !quoted) break;
    program += c;
  }
  arguments.push_back(std::move(program));
  for (;;) {
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i >= line.size()) break;
    std::string argument;
    quoted = false;
    while (i < line.size()) {
      char c = line[i];
      if (is_blank(c) && !quoted) break;
      if (c == '\\') {
        std::size_t run = 0;
        while (i < line.size() && line[i] == '\\') {
          ++run;
          ++i;
        }
        if (i < line.size() && line[i] == '"') {
          argument.append(run / 2, '\\');
          if (run % 2) {
            argument += '"';
            ++i;
          }
        } else {
          argument.append(run, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          argument += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      argument += c;
      ++i;
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

std::string QuoteCommandLineArgument(std::string_view argument) {
  bool plain = !argument.empty();
  for (char c : argument) plain = plain && !is_blank(c) && c != '"';
  if (plain) return std::string(argument);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

}  // namespace platform

using namespace platform;

BOOL CreateProcessA(LPCSTR application_name, LPSTR command_line, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD creation_flags, LPVOID environment, LPCSTR current_directory, LPSTARTUPINFOA,
                    LPPROCESS_INFORMATION information) {
  if ((!application_name || !*application_name) && (!command_line || !*command_line)) return Fail(ERROR_INVALID_PARAMETER);
  if (!information) return Fail(ERROR_INVALID_PARAMETER);
  std::string line = command_line && *command_line ? std::string(command_line) : quote_program(application_name);
  const BatchFile batch = batch_file_of(application_name, line);
  if (batch.is_batch && batch.windows_path.empty()) return Fail(ERROR_FILE_NOT_FOUND);
  auto program = batch.is_batch ? ResolveProgramPath(kBatchProcessorProgram) : program_of(application_name, line);
  if (!program) return Fail(ERROR_FILE_NOT_FOUND);
  // The child starts in the given directory, else in the caller's.
  std::string directory_path;
  std::string windows_directory;
  if (current_directory && *current_directory) {
    auto folder = working_directory_of(current_directory);
    if (!folder) return Fail(ERROR_DIRECTORY);
    directory_path = folder->host.string();
    windows_directory = std::move(folder->windows);
  } else {
    windows_directory = CurrentWindowsDirectory();
  }

  // Everything the child needs is prepared before the fork: after it, the
  // child only makes calls that are safe in a copy of a threaded process.
  std::vector<std::string> words =
      batch.is_batch ? std::vector<std::string>{std::string(), batch.windows_path} : SplitCommandLine(line);
  if (words.empty()) words.emplace_back();
  words[0] = program->string();
  const DWORD priority_class = priority_class_of(creation_flags);
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = environment_for_child(environment, line, windows_directory);
  bool suspended = (creation_flags & CREATE_SUSPENDED) != 0;
  // The batch processor holds itself at a start gate while suspended
  // (shared_memory_start.h).
  int batch_gate[2] = {-1, -1};
  if (batch.is_batch && suspended) {
    if (pipe2(batch_gate, O_CLOEXEC) != 0) return FailWithErrno(errno);
    variables.insert(variables.begin(), std::string(kBatchStartGateVariable) + "=" + std::to_string(batch_gate[0]));
  }
  // The command-line variable is the second last (environment_for_child).
  char* command_line_variable = variables[variables.size() - 2].data();
  const std::size_t command_line_name_length = std::strlen(kCommandLineVariable) + 1;
  std::vector<char*> envp;
  for (auto& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string program_path = program->string();
  const char* directory = directory_path.empty() ? nullptr : directory_path.c_str();

  // A program that runs at once, and the batch processor (which holds
  // itself at its start gate), start without a copy of this process; only
  // another program started suspended needs a copy that waits for the resume.
  if (!suspended || batch.is_batch) {
    internal::SharedMemoryStart start;
    start.program = program_path.c_str();
    start.argv = argv.data();
    start.envp = envp.data();
    start.command_line_variable = command_line_variable;
    start.command_line_name_length = command_line_name_length;
    start.process_id_digits = kProcessIdDigits;
    start.directory = directory;
    // This thread waits until the child has executed the program: a child
    // held at its gate is lowered afterwards, so that the wait is not spent
    // behind every other process of the machine.
    const bool idle = priority_class == IDLE_PRIORITY_CLASS;
    start.nice = idle && !suspended ? kIdleNice : 0;
    start.keep_open_fd = batch_gate[0];
    const pid_t pid = internal::StartSharingMemory(start);
    const int error = errno;
    if (batch_gate[0] >= 0) close(batch_gate[0]);
    if (pid < 0) {
      if (batch_gate[1] >= 0) close(batch_gate[1]);
      return Fail(error == ENOEXEC ? ERROR_BAD_EXE_FORMAT : ErrorFromErrno(error));
    }
    if (idle && suspended) setpriority(PRIO_PROCESS, static_cast<id_t>(pid), kIdleNice);
    return register_child(pid, priority_class, batch_gate[1], information);
  }

  // The copy waits at the gate until ResumeThread; a program it cannot
  // execute then ends it with 127.
  int gate[2] = {-1, -1};
  if (pipe2(gate, O_CLOEXEC) != 0) return FailWithErrno(errno);
  pid_t pid = fork();
  if (pid < 0) {
    int error = errno;
    close(gate[0]);
    close(gate[1]);
    return FailWithErrno(error);
  }
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    close(gate[1]);
    char go = 0;
    ssize_t n;
    while ((n = read(gate[0], &go, 1)) < 0 && errno == EINTR) {
    }
    if (n != 1) _exit(1);  // the creator went away without resuming it
    fill_process_id_field(command_line_variable, command_line_name_length);
    if (priority_class == IDLE_PRIORITY_CLASS) setpriority(PRIO_PROCESS, 0, kIdleNice);
    if (!directory || chdir(directory) == 0) execve(program_path.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(gate[0]);
  return register_child(pid, priority_class, gate[1], information);
}

UINT WinExec(LPCSTR command_line, UINT) {
  if (!command_line) return ERROR_FILE_NOT_FOUND;
  std::string line(command_line);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION information{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &information)) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_BAD_FORMAT) return error;
    if (error == ERROR_BAD_EXE_FORMAT) return ERROR_BAD_FORMAT;
    return 0;
  }
  CloseHandle(information.hThread);
  CloseHandle(information.hProcess);
  return 33;
}

LPSTR GetCommandLineA() { return command_line_storage().data(); }

BOOL GetExitCodeProcess(HANDLE handle, LPDWORD exit_code) {
  if (!exit_code) return Fail(ERROR_INVALID_PARAMETER);
  if (handle == kCurrentProcessPseudoHandle) {
    *exit_code = STILL_ACTIVE;
    return TRUE;
  }
  auto process = FindHandleAs<ProcessObject>(handle);
  if (!process) return Fail(ERROR_INVALID_HANDLE);
  SyncState& state = process->state();
  StateLock lock(state);
  *exit_code = state.signalled ? state.exit_code : STILL_ACTIVE;
  return TRUE;
}

BOOL SetPriorityClass(HANDLE handle, DWORD priority_class) {
  if (!is_priority_class(priority_class)) return Fail(ERROR_INVALID_PARAMETER);
  if (handle == kCurrentProcessPseudoHandle) {
    own_priority_class() = priority_class;
    if (priority_class == IDLE_PRIORITY_CLASS) {
      // Every thread of the process is a task of its own to the host.
      std::error_code ec;
      for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        const long tid = std::strtol(task.path().filename().c_str(), nullptr, 10);
        if (tid > 0) setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kIdleNice);
      }
    }
    return TRUE;
  }
  auto process = FindHandleAs<ProcessObject>(handle);
  if (!process) return Fail(ERROR_INVALID_HANDLE);
  std::lock_guard guard(process->control);
  process->priority_class = priority_class;
  if (priority_class == IDLE_PRIORITY_CLASS && !process->ended) setpriority(PRIO_PROCESS, process->pid, kIdleNice);
  return TRUE;
}

DWORD GetPriorityClass(HANDLE handle) {
  if (handle == kCurrentProcessPseudoHandle) return own_priority_class();
  auto process = FindHandleAs<ProcessObject>(handle);
  if (!process) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  std::lock_guard guard(process->control);
  return process->priority_class;
}

BOOL TerminateProcess(HANDLE handle, UINT exit_code) {
  if (handle == kCurrentProcessPseudoHandle) _exit(static_cast<int>(exit_code));
  auto process = FindHandleAs<ProcessObject>(handle);
  if (!process) return Fail(ERROR_INVALID_HANDLE);
  DeferSuspension defer;
  std::lock_guard guard(process->control);
  if (process->ended) return Fail(ERROR_ACCESS_DENIED);  // as the original does for a process that has ended
  if (!process->terminated) {
    process->terminated = true;
    process->terminate_code = exit_code;
  }
  kill(process->pid, SIGKILL);
  return TRUE;
}

void ExitProcess(UINT exit_code) { std::exit(static_cast<int>(exit_code)); }

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

HANDLE GetCurrentProcess() { return kCurrentProcessPseudoHandle; }
