#include "platform/spooler/internal/job_sender.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/access_tokens.h"
#include "platform/error_text.h"
#include "platform/errors.h"
#include "platform/internal/local_socket.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/processes.h"
#include "platform/spooler/internal/despooler.h"

namespace platform::spool {
namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kSenderProgram = "spoolsend";
constexpr auto kSenderQuietPeriod = std::chrono::seconds(3);     // the sender ends after this long with nothing to send
constexpr auto kSenderSweepInterval = std::chrono::milliseconds(250);
constexpr auto kHandOverAcceptWait = std::chrono::milliseconds(50);
constexpr auto kHandOverTime = std::chrono::seconds(5);    // how long a leaving process tries to reach a sender
constexpr auto kSenderStartInterval = std::chrono::milliseconds(200);  // a sender just started is given time to lock
constexpr std::size_t kCompareBlock = 64 * 1024;  // bytes of each program compared per step

std::atomic<int> g_taking_over{0};
std::atomic<bool> g_is_sender{false};
std::mutex g_problem_lock;
std::string g_problem;  // why the sender could not be started, last time

std::filesystem::path LockPath(const std::filesystem::path& root) { return root / "state" / "sender.lock"; }

// Opens the root's sender lock and takes it; -1 when another process holds it
// or the state folder is gone (no folder is made).
int TakeSenderLock(const std::filesystem::path& root) {
  int fd = open(LockPath(root).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool StateFolderExists(const std::filesystem::path& root) {
  struct stat st{};
  return stat((root / "state").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The root's state folder as it was when the sender started: one made again
// at the same path (by a process that opened the spool database after the
// root was removed) is another root's.
class StateFolderIdentity {
 public:
  explicit StateFolderIdentity(const std::filesystem::path& root) : path_(root / "state") {
    struct stat st{};
    if (stat(path_.c_str(), &st) == 0) {
      device_ = st.st_dev;
      inode_ = st.st_ino;
    }
  }
  bool StillThere() const {
    struct stat st{};
    return stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == device_ && st.st_ino == inode_;
  }

 private:
  std::filesystem::path path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// Whether two files hold the same bytes; false where either cannot be read.
bool SameBytes(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
  std::vector<char> one(kCompareBlock), two(kCompareBlock);
  while (first && second) {
    first.read(one.data(), static_cast<std::streamsize>(one.size()));
    second.read(two.data(), static_cast<std::streamsize>(two.size()));
    const std::streamsize got = first.gcount();
    if (got != second.gcount() || std::memcmp(one.data(), two.data(), static_cast<std::size_t>(got)) != 0) return false;
    if (first.eof() || second.eof()) return first.eof() && second.eof() && !first.bad() && !second.bad();
  }
  return false;
}

// The sender program: the one in the root's system folder or beside this
// program where it is this build's own byte for byte, else this build's
// own. A copy that an earlier build left there (an upgrade that did not
// install the modules again) would send with that build's spooler; it is
// started only where this build's own is not there.
std::optional<std::filesystem::path> SenderProgram() {
  auto found = ResolveProgramPath(kSenderProgram);
#ifdef INKHOST_BUILT_PROGRAMS
  std::filesystem::path built = std::filesystem::path(INKHOST_BUILT_PROGRAMS) / kSenderProgram;
  if (access(built.c_str(), X_OK) == 0 && (!found || !SameBytes(*found, built))) return built;
#endif
  return found;
}

void SetProblem(const std::string& why) {
  std::lock_guard guard(g_problem_lock);
  g_problem = why;
}

std::string Words(const std::string& what, int host_errno) {
  const DWORD code = ErrorFromErrno(host_errno);
  return what + ": " + std::strerror(host_errno) + " (error " + std::to_string(code) + ")";
}

// Starts the program detached: a child forks the sender and ends, so the
// sender is nobody's child; a pipe closed on exec tells whether exec worked.
bool Spawn(const std::filesystem::path& program, const std::filesystem::path& root, std::string& why) {
  const std::string program_text = program.string();
  const std::string root_text = root.string();
  const std::string root_variable = std::string(kMachineRootVariable) + "=" + root_text;
  const std::string account_variable = std::string(kAccountVariable) + "=system";
  const auto identity = MachineRootStartIdentity(root);
  const std::string identity_variable = std::string(kMachineRootIdentityVariable) + "=" + identity.value_or("");
  std::vector<char*> argv{const_cast<char*>(program_text.c_str()), const_cast<char*>(root_text.c_str()), nullptr};
  std::vector<char*> envp{const_cast<char*>(root_variable.c_str()), const_cast<char*>(account_variable.c_str())};
  if (identity) envp.push_back(const_cast<char*>(identity_variable.c_str()));
  envp.push_back(nullptr);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    why = Words("cannot start the spool sender " + program_text, errno);
    return false;
  }
  const pid_t child = fork();
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    why = Words("cannot start the spool sender " + program_text, errno);
    return false;
  }
  if (child == 0) {
    // Only calls that are safe after a fork of a threaded process from here.
    if (fork() != 0) _exit(0);
    setsid();
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    if (chdir("/") != 0) _exit(127);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      if (null > 2) close(null);
    }
    // Every other descriptor goes at exec (spool files' locks must not follow).
    syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
    execve(argv[0], argv.data(), envp.data());
    int error = errno;
    (void)!write(report[1], &error, sizeof error);
    _exit(127);
  }
  close(report[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t got;
  do got = read(report[0], &error, sizeof error);
  while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof error)) {
    why = Words("cannot start the spool sender " + program_text, error);
    return false;
  }
  return true;
}

}  // namespace

bool TakesOverJobs() { return g_taking_over.load() > 0; }

bool IsJobSender() { return g_is_sender.load(); }

TakingOverJobs::TakingOverJobs() { g_taking_over.fetch_add(1); }
TakingOverJobs::~TakingOverJobs() { g_taking_over.fetch_sub(1); }

bool StartJobSender(std::string& why) {
  static std::mutex start_lock;
  static Clock::time_point last_start{};
  std::lock_guard guard(start_lock);
  const auto root = MachineRoot();
  int lock = TakeSenderLock(root);
  if (lock < 0) return true;  // one runs (or the root is gone: nothing to send)
  close(lock);
  if (last_start != Clock::time_point{} && Clock::now() - last_start < kSenderStartInterval) return true;
  auto program = SenderProgram();
  if (!program) {
    why = "cannot start the spool sender: the program " + std::string(kSenderProgram) +
          " is neither in the system folder nor beside this program (error " + std::to_string(ERROR_FILE_NOT_FOUND) + ")";
    SetProblem(why);
    return false;
  }
  if (!Spawn(*program, root, why)) {
    SetProblem(why);
    return false;
  }
  last_start = Clock::now();
  SetProblem("");
  return true;
}

std::string JobSenderProblem() {
  std::lock_guard guard(g_problem_lock);
  return g_problem;
}

bool HandOverToSender(const HandedOverJob& job) {
  const auto path = HandOverSocketPath(MachineRoot());
  const auto deadline = Clock::now() + kHandOverTime;
  while (Clock::now() < deadline) {
    LocalSocket socket = ConnectLocal(path);
    if (socket.valid()) {
      if (SendHandOver(socket.fd(), job)) return true;
    } else {
      std::string why;
      if (!StartJobSender(why)) return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

int RunJobSender(const std::filesystem::path& root) {
  SetMachineRoot(root);
  if (!StateFolderExists(root)) return 0;
  const StateFolderIdentity state(root);
  int lock = TakeSenderLock(root);
  if (lock < 0) return 0;  // another sender runs
  TakingOverJobs taking_over;
  g_is_sender = true;
  const auto socket_path = HandOverSocketPath(root);
  LocalSocket listener = ListenLocal(socket_path);
  auto busy_at = Clock::now();
  Clock::time_point swept{};
  for (;;) {
    // The root is gone (a test's root removed): leave at once and touch nothing.
    if (!state.StillThere()) _exit(0);
    if (listener.valid()) {
      LocalSocket peer = AcceptLocal(listener, kHandOverAcceptWait);
      if (peer.valid()) {
        if (auto job = ReceiveHandOver(peer.fd())) {
          const char answer = AdoptHandedOverJob(*job) ? 'y' : 'n';
          (void)!write(peer.fd(), &answer, 1);
        }
      }
    } else {
      std::this_thread::sleep_for(kHandOverAcceptWait);
    }
    const auto now = Clock::now();
    if (now - swept >= kSenderSweepInterval) {
      if (!state.StillThere()) _exit(0);
      swept = now;
      SweepJobs(true);
    }
    if (HoldsJobs()) busy_at = now;
    if (now - busy_at < kSenderQuietPeriod) continue;
    // Quiet: stop taking hand-overs, let the lock go, then look once more, so
    // that a job that came after the last sweep is not left to nobody: its
    // maker saw the lock held and started no sender.
    listener.reset();
    unlink(socket_path.c_str());
    close(lock);
    if (!UnownedJobWaits()) return 0;
    lock = TakeSenderLock(root);
    if (lock < 0) return 0;  // a new sender has it
    listener = ListenLocal(socket_path);
    busy_at = Clock::now();
  }
}

}  // namespace platform::spool
