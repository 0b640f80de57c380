#include "platform/session.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#include "platform/access_tokens.h"
#include "platform/machine_root.h"
#include "platform/processes.h"
#include "platform/registry.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
constexpr const char* kServiceProcessFolder = "service_processes";
constexpr const char* kRunServicesKey = "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices";

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// When the process started (field 22 of its stat), so that a reused id never inherits a mark.
std::optional<std::string> start_time_of(pid_t pid) {
  std::string stat = read_whole("/proc/" + std::to_string(pid) + "/stat");
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::size_t at = close + 2;
  for (int field = 3; field < 22 && at != std::string::npos; ++field) {
    at = stat.find(' ', at);
    if (at != std::string::npos) ++at;
  }
  if (at == std::string::npos) return std::nullopt;
  return stat.substr(at, stat.find(' ', at) - at);
}

std::optional<fs::path> mark_file(pid_t pid) {
  auto started = start_time_of(pid);
  if (!started) return std::nullopt;
  return StateFolder() / kServiceProcessFolder / (std::to_string(pid) + "-" + *started);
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

// Calls `visit` with the id and account of every process but this one that
// the machine started in this root: CreateProcess and the service manager
// give each of them the root and an account in its start environment.
void for_each_machine_program(const std::function<void(pid_t, const std::string&)>& visit) {
  DIR* proc = opendir("/proc");
  if (!proc) return;
  const pid_t self = getpid();
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (*end || pid <= 0 || pid == self) continue;
    std::string environment = read_whole("/proc/" + std::string(entry->d_name) + "/environ");
    auto root = start_variable(environment, kMachineRootVariable);
    auto account = start_variable(environment, kAccountVariable);
    if (!root || !account || !same_folder(*root, MachineRoot())) continue;
    visit(static_cast<pid_t>(pid), *account);
  }
  closedir(proc);
}

}  // namespace

int LogOffMachineUser() {
  int ended = 0;
  for_each_machine_program([&](pid_t pid, const std::string& account) {
    if (account != "user") return;
    auto mark = mark_file(pid);
    std::error_code ec;
    if (!mark || fs::exists(*mark, ec)) return;
    if (kill(pid, SIGKILL) == 0) ++ended;
  });
  return ended;
}

int PowerOffMachine() {
  // A program may start another while they are ended: passes go on until one
  // finds no program it had not ended yet.
  std::set<pid_t> ended;
  for (bool found_new = true; found_new;) {
    found_new = false;
    for_each_machine_program([&](pid_t pid, const std::string&) {
      if (kill(pid, SIGKILL) == 0 && ended.insert(pid).second) found_new = true;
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
  auto mark = platform::mark_file(pid);
  if (!mark) return 0;
  std::error_code ec;
  if (type == RSP_UNREGISTER_SERVICE) {
    std::filesystem::remove(*mark, ec);
    return 1;
  }
  platform::MakeMachineFolder(mark->parent_path(), ec);
  std::ofstream touch(*mark);
  return touch ? 1 : 0;
}
