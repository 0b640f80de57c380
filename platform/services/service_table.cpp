/*
 * Keeps the running state of services in a text file that processes share, one line per service.
 * An update takes the lock, parses the whole file, lets a callback change the records in memory,
 * then formats them and replaces the file; a read takes the same lock and hands back a copy.
 * Records outlive the processes they describe, so a record is checked against /proc by process id
 * and start time before its state is believed. The remaining code derives control socket paths and
 * removes a service's registry key with its subkeys.
 */
#include "platform/fnv_hash.h"
#include "platform/services/internal/service_table.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/internal/local_socket.h"
#include "platform/machine_root.h"
#include "platform/registry.h"

namespace platform::services {
namespace {

constexpr const char* kServicesKey = "System\\CurrentControlSet\\Services\\";

// Folds only ASCII letters ('A' 65 becomes 'a' 97), so the result does not depend on the locale.
bool NamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::filesystem::path ServiceTablePath() { return StateFolder() / "services.table"; }

// The exclusive lock of the table, released when it goes out of scope.
class TableLock {
 public:
  TableLock() {
    std::error_code ignored;
    MakeMachineFolder(StateFolder(), ignored);
    // The lock is on a file of its own because WriteUnlocked replaces the table by rename: a lock
    // on the table would stay with the old file. O_CLOEXEC keeps a program started meanwhile from
    // inheriting the descriptor and with it the lock.
    fd_ = open((StateFolder() / "services.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~TableLock() {
    if (fd_ >= 0) close(fd_);
  }
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The caller holds the TableLock. A table file that does not exist yet reads as empty text, which
// gives an empty table.
ServiceTable ReadUnlocked() {
  std::ifstream in(ServiceTablePath(), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ParseServiceTable(text);
}

// The caller holds the TableLock, since the temporary name is the same for every writer. The
// rename within one folder swaps the table in one step, so a failed write leaves the old one in
// place.
bool WriteUnlocked(const ServiceTable& table) {
  auto temporary = ServiceTablePath();
  temporary += ".new";
  {
    std::ofstream out(temporary, std::ios::trunc | std::ios::binary);
    out << FormatServiceTable(table);
    // Flushed before the test, so that a full disk shows here and not unnoticed in the destructor.
    out.flush();
    if (!out) return false;
  }
  std::error_code ec;
  std::filesystem::rename(temporary, ServiceTablePath(), ec);
  return !ec;
}

// Deletes a key with whatever subkeys it holds.
LSTATUS DeleteKeyTree(HKEY parent, const std::string& name) {
  HKEY key = nullptr;
  if (LSTATUS opened = RegOpenKeyExA(parent, name.c_str(), 0, KEY_ALL_ACCESS, &key); opened != ERROR_SUCCESS)
    return opened;
  char child[kRegistryMaxKeyNameLength + 1];
  // Index 0 each time, because deleting a child moves the next one to the front. A child that
  // cannot be deleted ends the loop, which would otherwise meet it forever.
  while (RegEnumKeyA(key, 0, child, sizeof child) == ERROR_SUCCESS) {
    if (DeleteKeyTree(key, child) != ERROR_SUCCESS) break;
  }
  RegCloseKey(key);
  return RegDeleteKeyA(parent, name.c_str());
}


}  // namespace

ServiceTable ParseServiceTable(std::string_view text) {
  ServiceTable table;
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    ServiceRecord r;
    int ready = 0, remove = 0;
    // The name ends at the tab, so it may hold blanks; the numbers after it are split at blanks.
    if (!std::getline(fields, r.name, '\t') || r.name.empty()) continue;
    auto& s = r.status;
    if (!(fields >> r.pid >> r.start_ticks >> s.dwServiceType >> s.dwCurrentState >> s.dwControlsAccepted >>
          s.dwWin32ExitCode >> s.dwServiceSpecificExitCode >> s.dwCheckPoint >> s.dwWaitHint >> ready >> remove))
      continue;  // a damaged line names no running service
    r.dispatcher_ready = ready != 0;
    r.delete_pending = remove != 0;
    // Tables written before starters were kept end here.
    if (!(fields >> r.starter_pid >> r.starter_ticks)) r.starter_pid = 0, r.starter_ticks = 0;
    table.push_back(std::move(r));
  }
  return table;
}

// The field order must match ParseServiceTable. The two starter fields come last because the
// parser accepts lines without them.
std::string FormatServiceTable(const ServiceTable& table) {
  std::ostringstream out;
  for (const auto& r : table) {
    const auto& s = r.status;
    out << r.name << '\t' << r.pid << ' ' << r.start_ticks << ' ' << s.dwServiceType << ' ' << s.dwCurrentState << ' '
        << s.dwControlsAccepted << ' ' << s.dwWin32ExitCode << ' ' << s.dwServiceSpecificExitCode << ' '
        << s.dwCheckPoint << ' ' << s.dwWaitHint << ' ' << (r.dispatcher_ready ? 1 : 0) << ' '
        << (r.delete_pending ? 1 : 0) << ' ' << r.starter_pid << ' ' << r.starter_ticks << '\n';
  }
  return out.str();
}

// The callback returns whether it changed anything; false skips the write and still counts as
// success. It runs under the lock and must not call ReadServiceTable or this function: a second
// flock through a new descriptor would wait for the first forever.
bool UpdateServiceTable(const std::function<bool(ServiceTable&)>& change) {
  TableLock lock;
  if (!lock.held()) return false;
  ServiceTable table = ReadUnlocked();
  if (!change(table)) return true;
  return WriteUnlocked(table);
}

ServiceTable ReadServiceTable() {
  TableLock lock;
  return ReadUnlocked();
}

// The pointer leads into the table itself, so edits through it are what UpdateServiceTable writes.
ServiceRecord* FindRecord(ServiceTable& table, std::string_view name) {
  for (auto& r : table)
    if (NamesEqual(r.name, name)) return &r;
  return nullptr;
}

// The start time in clock ticks since boot, or 0 when no live process has this id.
std::uint64_t ProcessStartTicks(std::int64_t pid) {
  if (pid <= 0) return 0;
  // Read with the system calls: a process that ends between the open and the
  // read fails the read (ESRCH), which a stream would throw out of the C calls.
  int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buffer[1024];
  ssize_t length;
  while ((length = read(fd, buffer, sizeof buffer)) < 0 && errno == EINTR) {
  }
  close(fd);
  if (length <= 0) return 0;
  std::string text(buffer, static_cast<std::size_t>(length));
  // The command name is in parentheses and may hold blanks: fields count from the last ')'.
  auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 1));
  std::string state;
  fields >> state;
  // A zombie keeps its stat entry and start time until it is reaped, yet it no longer runs
  // anything.
  if (state == "Z" || state == "X") return 0;
  std::string skipped;
  // In "42 (my prog) S 1 ...", the state S is field 3; skipping 18 more leaves field 22, the start
  // time.
  for (int field = 4; field < 22; ++field) fields >> skipped;  // fields 4..21
  std::uint64_t ticks = 0;
  fields >> ticks;
  return ticks;
}

// Returns true when it changed the record, which is the answer an UpdateServiceTable callback
// needs to have it written.
bool SettleDeadProcess(ServiceRecord& record) {
  if (record.status.dwCurrentState == SERVICE_STOPPED) return false;
  auto alive = [](std::int64_t pid, std::uint64_t ticks) { return pid > 0 && ticks != 0 && ProcessStartTicks(pid) == ticks; };
  // Until the service's own process id is recorded, its starter vouches for it. Ticks guard
  // against reused ids: a record of process 500 with ticks 9000 is dead if process 500 now shows
  // 12000.
  if (record.pid > 0 ? alive(record.pid, record.start_ticks) : alive(record.starter_pid, record.starter_ticks))
    return false;
  record.status.dwCurrentState = SERVICE_STOPPED;
  record.status.dwWin32ExitCode = ERROR_PROCESS_ABORTED;
  record.status.dwServiceSpecificExitCode = 0;
  record.status.dwControlsAccepted = 0;
  record.status.dwCheckPoint = 0;
  record.status.dwWaitHint = 0;
  // A killed service leaves its control socket behind.
  if (record.pid > 0) {
    std::error_code ignored;
    std::filesystem::remove(ControlSocketPath(record.name, record.pid), ignored);
  }
  return true;
}

std::filesystem::path ControlSocketPath(std::string_view name, std::int64_t pid) {
  char file[64];
  // At most 8 + 16 + 1 + 20 = 45 characters, whatever the length of the service name.
  std::snprintf(file, sizeof file, "service-%016llx-%lld", static_cast<unsigned long long>(platform::Fnv1aCaseBlind(name)),
                static_cast<long long>(pid));
  return RuntimeFolderOf(MachineRoot()) / file;
}

std::string ServiceKeyPath(std::string_view name) { return std::string(kServicesKey) + std::string(name); }

bool DeleteServiceKey(std::string_view name) {
  HKEY services = nullptr;
  std::string parent(kServicesKey);
  // Drops the trailing backslash, leaving the path of the Services key itself.
  parent.pop_back();
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, parent.c_str(), 0, KEY_ALL_ACCESS, &services) != ERROR_SUCCESS) return false;
  // A service key may hold subkeys (Parameters, Enum): the whole tree goes.
  std::string key(name);
  LSTATUS result = DeleteKeyTree(services, key);
  RegCloseKey(services);
  return result == ERROR_SUCCESS;
}

}  // namespace platform::services
