#include "platform/session.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "platform/access_tokens.h"
#include "platform/internal/process_descriptor.h"
#include "platform/machine_root.h"
#include "platform/processes.h"
#include "platform/registry.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
constexpr const char* kServiceProcessFolder = "service_processes";
constexpr const char* kRunServicesKey = "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices";

// A mark is named after the process's id and start time, so that a reused id never inherits one.
fs::path mark_file(pid_t pid, const std::string& started) {
  return StateFolder() / kServiceProcessFolder / (std::to_string(pid) + "-" + started);
}

// The value of a variable in the environment the process started with.
std::optional<std::string> start_variable(const std::string& environment, std::string_view name) {
  std::string prefix = std::string(name) + "=";
  for (std::size_t at = 0; at < environment.size();) {
    std::size_t end = environment.find('\0', at);
    if (end == std::string::npos) end = environment.size();
    if (environment.compare(at, prefix.size(), prefix) == 0)
      return environment.substr(at + prefix.size(), end - at - prefix.size());
    at = end + 1;
  }
  return std::nullopt;
}

bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

// Whether a start environment puts its process in this machine: by the
// identity of the root it started in, where it has one taken for the root
// name beside it or one in the previous build's form; else (a program of an
// earlier build still, or a helper started with the root's name changed) by
// the folder its root's name names now. A relative name was taken from a
// folder not known here, and never matches.
bool started_in_this_root(const std::string& environment, const std::optional<std::string>& this_root) {
  auto root = start_variable(environment, kMachineRootVariable);
  if (!root || !fs::path(*root).is_absolute()) return false;
  if (auto identity = start_variable(environment, kMachineRootIdentityVariable))
    if (auto named = StartIdentityNamesFolder(*identity, *root, this_root)) return *named;
  return same_folder(*root, MachineRoot());
}

std::atomic<bool> g_stop_before_ending{false};

// Calls `visit` with every process but this one that the machine started in
// this root, and its account: CreateProcess (the service manager's starts
// among them) and the spool sender's start give each of them the root, its
// identity and an account in its start environment. The
// process is held from before its environment is read until it is ended, so
// that an id given to another process meanwhile is never judged nor hit.
void for_each_machine_program(
    const std::function<void(const internal::ProcessDescriptor&, const std::string&)>& visit) {
  DIR* proc = opendir("/proc");
  if (!proc) return;
  const pid_t self = getpid();
  const auto this_root = MachineRootIdentity(MachineRoot());
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (*end || pid <= 0 || pid == self) continue;
    const internal::ProcessDescriptor process(static_cast<pid_t>(pid));
    const std::string environment = internal::ReadProcessFile(process.pid(), "environ");
    if (!process.Running()) continue;  // what was read may be another process's
    auto account = start_variable(environment, kAccountVariable);
    if (!account || !started_in_this_root(environment, this_root)) continue;
    if (g_stop_before_ending.load()) raise(SIGSTOP);
    visit(process, *account);
  }
  closedir(proc);
}

}  // namespace

void StopBeforeEndingPrograms(bool stop) { g_stop_before_ending.store(stop); }

int LogOffMachineUser() {
  int ended = 0;
  for_each_machine_program([&](const internal::ProcessDescriptor& process, const std::string& account) {
    if (account != "user") return;
    std::error_code ec;
    if (fs::exists(mark_file(process.pid(), process.start_time()), ec)) return;
    if (process.Signal(SIGKILL)) ++ended;
  });
  return ended;
}

int PowerOffMachine() {
  // A program may start another while they are ended: passes go on until one
  // finds no program it had not ended yet.
  std::set<std::pair<pid_t, std::string>> ended;
  for (bool found_new = true; found_new;) {
    found_new = false;
    for_each_machine_program([&](const internal::ProcessDescriptor& process, const std::string&) {
      if (process.Signal(SIGKILL) && ended.emplace(process.pid(), process.start_time()).second) found_new = true;
    });
  }
  return static_cast<int>(ended.size());
}

int StartRunServicesPrograms() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRunServicesKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  int started = 0;
  for (DWORD index = 0;; ++index) {
    char name[256];
    DWORD name_size = sizeof name;
    BYTE data[1024];
    DWORD data_size = sizeof data - 1;
    DWORD type = 0;
    LSTATUS status = RegEnumValueA(key, index, name, &name_size, nullptr, &type, data, &data_size);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) continue;
    data[data_size] = 0;
    std::string line(reinterpret_cast<const char*>(data));
    if (line.empty()) continue;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION information{};
    if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &information)) {
      CloseHandle(information.hThread);
      CloseHandle(information.hProcess);
      ++started;
    }
  }
  RegCloseKey(key);
  return started;
}

}  // namespace platform

DWORD RegisterServiceProcess(DWORD process_id, DWORD type) {
  pid_t pid = process_id == 0 ? getpid() : static_cast<pid_t>(process_id);
  auto started = platform::internal::ProcessStartTime(pid);
  if (!started) return 0;
  const auto mark = platform::mark_file(pid, *started);
  std::error_code ec;
  if (type == RSP_UNREGISTER_SERVICE) {
    std::filesystem::remove(mark, ec);
    return 1;
  }
  platform::MakeMachineFolder(mark.parent_path(), ec);
  std::ofstream touch(mark);
  return touch ? 1 : 0;
}
