/*
 * Settles the client type by a chain of probes in which the first clear answer wins. The 32-bit
 * client is tried first, whatever the Windows version, by calling into its library; only when that
 * fails does the version choose between asking the service manager and reading the registry.
 * Nothing is kept between calls, so each detection probes the machine anew.
 */
#include "netware/client_type.h"

#include <cstring>
#include <memory>

#include "common/netware/netware.h"
#include "common/registry/registry.h"
#include "platform/last_error.h"
#include "platform/modules.h"
#include "platform/services/services.h"
#include "platform/system_info.h"

namespace ipxlink {
namespace {

// Services are enumerated in portions of this size, as long as more remain.
constexpr DWORD kEnumerationPortion = 4096;

struct LibraryCloser {
  void operator()(HINSTANCE__* module) const { FreeLibrary(module); }
};
struct ServiceHandleCloser {
  void operator()(void* handle) const { CloseServiceHandle(handle); }
};

bool NetWare32BitClientAnswers() {
  // The library stays loaded just for this test: the unique_ptr frees it on return, and init must
  // not be called after that.
  std::unique_ptr<HINSTANCE__, LibraryCloser> calls(LoadLibraryA(netware::kCallsLibraryName));
  if (!calls) return false;
  const auto init = platform::EntryAs<NWCallsInitFunction>(GetProcAddress(calls.get(), "NWCallsInit"));
  return init && init(nullptr, nullptr) == 0;
}

bool OwnClientOnWindows9x() {
  const Registry provider(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\NWNP32");
  if (!provider.IsOpen()) return false;
  const Registry setup(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup");
  const std::string last_drive = setup.GetString("lastdrive", "");
  // Compared as text of exactly two characters: "32" counts, while "032", "3" and the empty
  // default do not.
  return last_drive.size() == 2 && last_drive[0] == '3' && last_drive[1] == '2';
}

}  // namespace

bool NetWareWorkstationRunning() {
  std::unique_ptr<void, ServiceHandleCloser> manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
  if (!manager) return false;
  alignas(ENUM_SERVICE_STATUSA) unsigned char portion[kEnumerationPortion];
  auto* records = reinterpret_cast<ENUM_SERVICE_STATUSA*>(portion);
  DWORD resume = 0;
  for (;;) {
    DWORD needed = 0, returned = 0;
    // resume carries the position from one portion to the next, so it lives outside the loop. A
    // call that fails with ERROR_MORE_DATA has still filled in `returned` records, which are
    // searched before more are asked for.
    const BOOL complete = EnumServicesStatusA(manager.get(), SERVICE_WIN32, SERVICE_ACTIVE, records, sizeof portion,
                                              &needed, &returned, &resume);
    if (!complete && GetLastError() != ERROR_MORE_DATA) return false;
    for (DWORD i = 0; i < returned; ++i)
      if (records[i].lpServiceName && std::strcmp(records[i].lpServiceName, "NWCWorkstation") == 0) return true;
    // A record that never fits would otherwise be asked for again and again.
    if (complete || returned == 0) return false;
  }
}

NetWareClientType DetectNetWareClientType() {
  if (NetWare32BitClientAnswers()) return kNetWare32BitClient;
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version)) return kNetWareClientUnknownPlatform;
  if (version.dwPlatformId == VER_PLATFORM_WIN32_NT)
    return NetWareWorkstationRunning() ? kOwnNetWareClient : kNoNetWareClient;
  if (version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS)
    return OwnClientOnWindows9x() ? kOwnNetWareClient : kNoNetWareClient;
  return kNetWareClientUnknownPlatform;
}

}  // namespace ipxlink
