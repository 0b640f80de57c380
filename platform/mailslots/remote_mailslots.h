// Internal to the mailslots: messages between machines (machine roots of the
// host table) over UDP.
#pragma once

#include <memory>

#include "platform/mailslots/mailslot_names.h"
#include "platform/mailslots/mailslot_objects.h"
#include "platform/win_types.h"

namespace platform::mailslots {

// A writer to the name on another machine; INVALID_HANDLE_VALUE with
// ERROR_BAD_NETPATH for a computer the host table does not know.
HANDLE OpenRemoteMailslotWriter(const MailslotPath& path);
// Lets messages from other machines reach a new reader; false with the error
// when another name of this machine already receives on the same port.
bool StartRemoteMailslotReceiver(const MailslotPath& path, const std::shared_ptr<MailslotReader>& reader,
                                 DWORD& error);

}  // namespace platform::mailslots
