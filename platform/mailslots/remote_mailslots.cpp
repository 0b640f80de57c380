#include "platform/mailslots/remote_mailslots.h"

#include "platform/last_error.h"

namespace platform::mailslots {

HANDLE OpenRemoteMailslotWriter(const MailslotPath&) {
  SetLastError(ERROR_BAD_NETPATH);
  return INVALID_HANDLE_VALUE;
}

bool StartRemoteMailslotReceiver(const MailslotPath&, const std::shared_ptr<MailslotReader>&, DWORD&) { return true; }

}  // namespace platform::mailslots
