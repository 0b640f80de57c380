// The service manager's running table as any process may have left it in the
// state folder: every record read back writes out and reads again the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/services/internal/service_table.h"

namespace {

bool same(const platform::services::ServiceRecord& a, const platform::services::ServiceRecord& b) {
  const auto &x = a.status, &y = b.status;
  return a.name == b.name && a.pid == b.pid && a.start_ticks == b.start_ticks && a.starter_pid == b.starter_pid &&
         a.starter_ticks == b.starter_ticks && a.dispatcher_ready == b.dispatcher_ready &&
         a.delete_pending == b.delete_pending && x.dwServiceType == y.dwServiceType &&
         x.dwCurrentState == y.dwCurrentState && x.dwControlsAccepted == y.dwControlsAccepted &&
         x.dwWin32ExitCode == y.dwWin32ExitCode && x.dwServiceSpecificExitCode == y.dwServiceSpecificExitCode &&
         x.dwCheckPoint == y.dwCheckPoint && x.dwWaitHint == y.dwWaitHint;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto table = platform::services::ParseServiceTable(std::string_view(reinterpret_cast<const char*>(data), size));
  auto again = platform::services::ParseServiceTable(platform::services::FormatServiceTable(table));
  if (again.size() != table.size()) std::abort();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].name.empty() || !same(table[i], again[i])) std::abort();
    // A settled record is always a stopped one.
    auto record = table[i];
    record.pid = record.starter_pid = 0;
    platform::services::SettleDeadProcess(record);
    if (record.status.dwCurrentState != SERVICE_STOPPED) std::abort();
  }
  return 0;
}
