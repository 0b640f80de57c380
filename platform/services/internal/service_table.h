// The running state of the machine's services: one file of the root, read and
// written whole under a file lock, one line per service that ran.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services/services.h"

namespace platform::services {

struct ServiceRecord {
  std::string name;
  std::int64_t pid = 0;
  std::uint64_t start_ticks = 0;  // the process's start time, so a reused pid is not taken for it
  SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, 0, 0, 0, 0};
  // The dispatcher of the latest start has connected. It stays set when the
  // service stops, so that the StartService waiting for it still learns that
  // the start succeeded and leaves the service's own exit code as it is.
  bool dispatcher_ready = false;
  bool delete_pending = false;
  // The process inside StartService while the service's own process is not
  // yet known (pid 0): the start is alive as long as it is.
  std::int64_t starter_pid = 0;
  std::uint64_t starter_ticks = 0;
};

using ServiceTable = std::vector<ServiceRecord>;

// Runs change on the table under the lock and writes it back when change returns true.
bool UpdateServiceTable(const std::function<bool(ServiceTable&)>& change);
// The table's file form, one line per record; damaged lines are skipped.
ServiceTable ParseServiceTable(std::string_view text);
std::string FormatServiceTable(const ServiceTable& table);
ServiceTable ReadServiceTable();
ServiceRecord* FindRecord(ServiceTable& table, std::string_view name);

// The process's start time in clock ticks, 0 when it does not exist or has ended (a zombie counts as ended).
std::uint64_t ProcessStartTicks(std::int64_t pid);
// Marks a record whose process died without stopping (or, before its process
// is known, whose starter died): STOPPED with ERROR_PROCESS_ABORTED. True when it changed.
bool SettleDeadProcess(ServiceRecord& record);

// Where the service's process pid listens for controls. Each process has a
// socket of its own, so one that is still ending never touches its successor's.
std::filesystem::path ControlSocketPath(std::string_view name, std::int64_t pid);
// The registry key of a service, relative to HKEY_LOCAL_MACHINE.
std::string ServiceKeyPath(std::string_view name);
// Removes the service's key; false when it could not.
bool DeleteServiceKey(std::string_view name);

// Environment variables by which the manager tells a process it started which service it runs.
constexpr const char* kServiceNameVariable = "INKHOST_SERVICE_NAME";
constexpr const char* kServiceArgumentsVariable = "INKHOST_SERVICE_ARGS";

}  // namespace platform::services
