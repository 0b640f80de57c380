// What the manager's and the service's sides share beyond the table.
#pragma once

#include "platform/system_info.h"

namespace platform::services {

// Services exist on Windows NT (3.51 and 4.0) and 2000 only.
inline bool MachineHasServices() {
  auto version = MachineWindowsVersion();
  return version == WindowsVersion::kNt351 || version == WindowsVersion::kNt4 || version == WindowsVersion::k2000;
}

// Whether a manager handle of this process was opened with the access; false with the error otherwise.
bool ManagerHandleAllows(HANDLE manager, DWORD access, DWORD& error);

// How long StartService waits for the dispatcher, and a control for its answer.
constexpr int kDispatcherWaitMilliseconds = 30000;

}  // namespace platform::services
