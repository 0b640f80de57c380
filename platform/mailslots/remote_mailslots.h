// Internal to the mailslots: messages between machines (machine roots of the
// host table) over UDP. A machine with an address of its own (set-address)
// receives each of its mailslots' messages on its address at the base port
// plus the name's hash; a writer sends them to the address of the host-table
// entry, each behind a header that names the mailslot.
#pragma once

#include <memory>

#include "platform/mailslots/mailslot_names.h"
#include "platform/mailslots/mailslot_objects.h"
#include "platform/win_types.h"

namespace platform::mailslots {

// A writer to the name on another machine; INVALID_HANDLE_VALUE with
// ERROR_BAD_NETPATH for a computer the host table does not know (or that has no address).
HANDLE OpenRemoteMailslotWriter(const MailslotPath& path);
// Lets messages from other machines reach a new reader; false with the error
// (ERROR_ALREADY_EXISTS when another name of this machine receives on the same port).
bool StartRemoteMailslotReceiver(const MailslotPath& path, const std::shared_ptr<MailslotReader>& reader,
                                 DWORD& error);

}  // namespace platform::mailslots
