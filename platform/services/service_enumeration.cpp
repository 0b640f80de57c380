// Listing the services, and starting those that start with the machine.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "platform/registry.h"
#include "platform/services/internal/service_common.h"
#include "platform/services/internal/service_table.h"
#include "platform/services/services.h"

namespace platform::services {
namespace {

// Lists services by joining two sources: the registry keys say which services exist and how they
// start, the state table says what each is doing. StartAutoStartServices walks the registry list
// and starts the automatic ones through the ordinary manager calls. EnumServicesStatusA takes one
// snapshot of the table, filters the list by type and state, and packs the result into the
// caller's buffer, with a resume index for carrying on when it is full.
constexpr const char* kServicesRoot = "System\\CurrentControlSet\\Services";

struct ListedService {
  std::string name;
  std::string display_name;
  // Without a Start value the service counts as started on demand, so StartAutoStartServices
  // passes over it.
  DWORD start = SERVICE_DEMAND_START;
};

// Every key of the services root that holds a service (a Type value) of the types asked for.
std::vector<ListedService> list_services(DWORD types) {
  std::vector<ListedService> services;
  HKEY root = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kServicesRoot, 0, KEY_READ, &root) != ERROR_SUCCESS) return services;
  for (DWORD index = 0;; ++index) {
    // Room for 256 characters and the final zero, the longest name ValidServiceName accepts.
    char name[257];
    DWORD name_size = sizeof name;
    if (RegEnumKeyExA(root, index, name, &name_size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, name, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    DWORD type = 0, value_type = 0, size = sizeof type;
    bool is_service = RegQueryValueExA(key, "Type", nullptr, &value_type, reinterpret_cast<LPBYTE>(&type), &size) ==
                          ERROR_SUCCESS && value_type == REG_DWORD;
    // One shared bit is enough, so a mask such as SERVICE_WIN32 finds both own-process and
    // shared-process services.
    if (is_service && (type & types)) {
      // The key's name serves as the display name until a DisplayName string that fits is read.
      ListedService service{name, name};
      char display[257] = {};
      // One byte less than the zeroed array, so the text ends in a zero even when the stored value
      // has none.
      DWORD display_size = sizeof display - 1;
      if (RegQueryValueExA(key, "DisplayName", nullptr, &value_type, reinterpret_cast<LPBYTE>(display), &display_size) ==
              ERROR_SUCCESS && value_type == REG_SZ)
        service.display_name = display;
      size = sizeof service.start;
      RegQueryValueExA(key, "Start", nullptr, &value_type, reinterpret_cast<LPBYTE>(&service.start), &size);
      services.push_back(std::move(service));
    }
    RegCloseKey(key);
  }
  RegCloseKey(root);
  return services;
}

// Matches the name without regard to case and settles a copy of the record: a dead process shows
// as stopped, while the snapshot and the file stay as they are. A service without a record never
// ran or was cleared, and is STOPPED.
SERVICE_STATUS status_of(const ServiceTable& table, const std::string& name) {
  for (const auto& record : table) {
    if (record.name.size() == name.size() &&
        std::equal(name.begin(), name.end(), record.name.begin(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); })) {
      ServiceRecord copy = record;
      SettleDeadProcess(copy);
      return copy.status;
    }
  }
  return SERVICE_STATUS{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, 0, 0, 0, 0};
}

}  // namespace

// Returns how many services started. StartServiceA waits for each dispatcher, so they start one
// after another in registry order, and one that fails does not hold back the rest.
int StartAutoStartServices() {
  if (!MachineHasServices()) return 0;
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return 0;
  int started = 0;
  for (const auto& service : list_services(SERVICE_WIN32)) {
    if (service.start != SERVICE_AUTO_START) continue;
    SC_HANDLE handle = OpenServiceA(manager, service.name.c_str(), SERVICE_START);
    if (handle && StartServiceA(handle, 0, nullptr)) ++started;
    if (handle) CloseServiceHandle(handle);
  }
  CloseServiceHandle(manager);
  return started;
}

}  // namespace platform::services

using namespace platform::services;

BOOL EnumServicesStatusA(SC_HANDLE manager, DWORD service_type, DWORD service_state, LPENUM_SERVICE_STATUSA services,
                         DWORD buffer_size, LPDWORD bytes_needed, LPDWORD services_returned, LPDWORD resume_handle) {
  DWORD error = ERROR_SUCCESS;
  if (!ManagerHandleAllows(manager, SC_MANAGER_ENUMERATE_SERVICE, error)) return platform::Fail(error);
  // A null buffer is allowed with size 0, which is how a caller asks for the size. The state mask
  // needs at least one of the two state bits and no others.
  if (!bytes_needed || !services_returned || (buffer_size && !services) || !(service_state & SERVICE_STATE_ALL) ||
      (service_state & ~SERVICE_STATE_ALL) || !(service_type & (SERVICE_WIN32 | SERVICE_DRIVER)))
    return platform::Fail(ERROR_INVALID_PARAMETER);
  ServiceTable table = ReadServiceTable();
  struct Entry {
    ListedService service;
    SERVICE_STATUS status;
    std::size_t size;
  };
  std::vector<Entry> entries;
  for (auto& service : list_services(service_type)) {
    SERVICE_STATUS status = status_of(table, service.name);
    // Pending and paused states count as active; only STOPPED is inactive.
    bool active = status.dwCurrentState != SERVICE_STOPPED;
    if (!(service_state & (active ? SERVICE_ACTIVE : SERVICE_INACTIVE))) continue;
    // The record plus both texts with their zeros: "Foo" shown as "Foo Service" takes 4 + 12 = 16
    // bytes beyond the record.
    std::size_t size = sizeof(ENUM_SERVICE_STATUSA) + service.name.size() + 1 + service.display_name.size() + 1;
    entries.push_back(Entry{std::move(service), status, size});
  }
  DWORD first = resume_handle ? *resume_handle : 0;
  *services_returned = 0;
  *bytes_needed = 0;
  // An index equal to the count is valid and yields an empty, successful result. The index counts
  // filtered entries, so a resumed call should use the same filters.
  if (first > entries.size()) return platform::Fail(ERROR_INVALID_PARAMETER);
  // Records from the front, their texts from the back, until one does not fit.
  auto* base = reinterpret_cast<BYTE*>(services);
  std::size_t records_end = 0, texts_start = buffer_size;
  std::size_t next = first;
  for (; next < entries.size(); ++next) {
    const Entry& entry = entries[next];
    std::size_t text_bytes = entry.size - sizeof(ENUM_SERVICE_STATUSA);
    // With a 48-byte record, 16 text bytes per entry and a buffer of 128, the first entry needs 64
    // and moves texts_start to 112. The second needs 48 + 48 + 16 = 112, which still fits, and the
    // two ends meet at 96.
    if (records_end + sizeof(ENUM_SERVICE_STATUSA) + text_bytes > texts_start) break;
    texts_start -= text_bytes;
    char* name = reinterpret_cast<char*>(base + texts_start);
    std::memcpy(name, entry.service.name.c_str(), entry.service.name.size() + 1);
    char* display = name + entry.service.name.size() + 1;
    std::memcpy(display, entry.service.display_name.c_str(), entry.service.display_name.size() + 1);
    // The pointers lead into the caller's own buffer, so the records are valid only while it stays
    // in place.
    ENUM_SERVICE_STATUSA record{name, display, entry.status};
    std::memcpy(base + records_end, &record, sizeof record);
    records_end += sizeof(ENUM_SERVICE_STATUSA);
    ++*services_returned;
  }
  if (next < entries.size()) {
    // Counts only the entries not returned: the buffer size needed to fetch the rest from the
    // resume index.
    std::size_t rest = 0;
    for (std::size_t i = next; i < entries.size(); ++i) rest += entries[i].size;
    *bytes_needed = static_cast<DWORD>(rest);
    if (resume_handle) *resume_handle = static_cast<DWORD>(next);
    return platform::Fail(ERROR_MORE_DATA);
  }
  if (resume_handle) *resume_handle = 0;
  return TRUE;
}
