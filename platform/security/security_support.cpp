/*
 * Decides from the machine's Windows version whether security calls exist, so that public calls
 * can leave early with the last error set on versions without them.
 */
#include "platform/security/security_support.h"

#include "platform/last_error.h"
#include "platform/system_info.h"

namespace platform::security {

bool SecurityCallsMissing() {
  switch (MachineWindowsVersion()) {
    case WindowsVersion::k95:
    case WindowsVersion::k95Osr2:
    case WindowsVersion::k98:
      return true;
    default:
      return false;
  }
}

bool FailWhenSecurityCallsMissing() {
  if (!SecurityCallsMissing()) return false;
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return true;
}

}  // namespace platform::security
