#include "snmpd_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace snmpagent {
namespace {

std::string FindSnmpd() {
  if (::access("/usr/sbin/snmpd", X_OK) == 0) return "/usr/sbin/snmpd";
  return "snmpd";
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
  // The daemon starts with no signal blocked or ignored, whatever this
  // process does with them, so that SIGTERM ends it.
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  sigset_t none, ending;
  sigemptyset(&none);
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setsigdefault(&attributes, &ending);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int result = ::posix_spawnp(&pid, program.c_str(), nullptr, &attributes, argv.data(), envp.data());
  ::posix_spawnattr_destroy(&attributes);
  if (result != 0) {
    error = "cannot start " + program + ": " + std::strerror(result);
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
