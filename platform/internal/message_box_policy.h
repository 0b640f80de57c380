// Internal: the message-box policy and log that the box dialog answers from and writes to.
#pragma once

#include "platform/message_box.h"

namespace platform::internal {

// The next answer of the INKHOST_MSGBOX policy (or SetMessageBoxAnswers) for a box of this type.
int NextMessageBoxPolicyAnswer(UINT type);
// Adds the box to the process's log and to state/messagebox.log.
void RecordMessageBox(const MessageBoxRecord& record);

}  // namespace platform::internal
