#include "snmpd_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace snmpagent {
namespace {

// /usr/sbin/snmpd, or snmpd of the PATH; looked up before the fork, where
// the child may only call what is safe between fork and exec.
std::string FindSnmpd() {
  if (::access("/usr/sbin/snmpd", X_OK) == 0) return "/usr/sbin/snmpd";
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "";
  for (std::size_t at = 0; at <= folders.size();) {
    std::size_t end = folders.find(':', at);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(at, end - at);
    std::string candidate = (folder.empty() ? std::string(".") : folder) + "/snmpd";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return "";
}

void SleepMilliseconds(long ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1'000'000};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace

SnmpdProcess::~SnmpdProcess() { Stop(); }

bool SnmpdProcess::Start(const std::vector<std::string>& args,
                         const std::vector<std::pair<std::string, std::string>>& environment, std::string& error) {
  const std::string program = FindSnmpd();
  if (program.empty()) {
    error = "cannot start snmpd: it is neither /usr/sbin/snmpd nor on the PATH (package snmpd)";
    return false;
  }
  std::vector<std::string> env_strings;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    bool replaced = false;
    for (const auto& [name, value] : environment) replaced = replaced || text.rfind(name + "=", 0) == 0;
    if (!replaced) env_strings.push_back(std::move(text));
  }
  for (const auto& [name, value] : environment) env_strings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& text : env_strings) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_strings = {program};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& text : argv_strings) argv.push_back(text.data());
  argv.push_back(nullptr);
  // The daemon ends with this process however this one ends, SIGKILL
  // included: the kernel sends it SIGTERM when the thread that started it
  // goes (PR_SET_PDEATHSIG, set between fork and exec; a parent already gone
  // by then shows as a changed parent id). It starts with no signal blocked
  // and SIGTERM and SIGINT at their defaults, whatever this process does with
  // them, so that SIGTERM ends it. A child that cannot execute the daemon
  // sends its errno through a pipe that the exec closes.
  int failure[2] = {-1, -1};
  if (::pipe2(failure, O_CLOEXEC) != 0) {
    error = "cannot start " + program + ": " + std::strerror(errno);
    return false;
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    error = "cannot start " + program + ": " + std::strerror(errno);
    ::close(failure[0]);
    ::close(failure[1]);
    return false;
  }
  if (pid == 0) {
    ::close(failure[0]);
    struct sigaction by_default = {};
    by_default.sa_handler = SIG_DFL;
    ::sigaction(SIGTERM, &by_default, nullptr);
    ::sigaction(SIGINT, &by_default, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    int child_error = 0;
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) child_error = errno;
    if (child_error == 0 && ::getppid() != parent) ::_exit(127);
    if (child_error == 0) ::execve(program.c_str(), argv.data(), envp.data());
    if (child_error == 0) child_error = errno;
    while (::write(failure[1], &child_error, sizeof child_error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
  }
  ::close(failure[1]);
  int child_error = 0;
  ssize_t got;
  while ((got = ::read(failure[0], &child_error, sizeof child_error)) < 0 && errno == EINTR) {
  }
  ::close(failure[0]);
  if (got > 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    error = "cannot start " + program + ": " + std::strerror(child_error);
    return false;
  }
  pid_ = pid;
  return true;
}

bool SnmpdProcess::Running() {
  if (pid_ < 0) return false;
  int status = 0;
  pid_t got = ::waitpid(pid_, &status, WNOHANG);
  if (got == 0) return true;
  pid_ = -1;
  return false;
}

void SnmpdProcess::Stop() {
  if (!Running()) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  for (int waited = 0; waited < 5000; waited += 10) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    SleepMilliseconds(10);
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace snmpagent
