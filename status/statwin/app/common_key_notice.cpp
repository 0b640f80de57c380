/*
 * Shows the fixed missing-key text through the framework's message box, so that callers need no
 * framework header.
 */
#include "app/common_key_notice.h"

#include "platform/framework/app.h"
#include "platform/message_box.h"

namespace statwin {

void ShowCommonKeyMissing() { AfxMessageBox(kCommonKeyMissingText, MB_OK); }

}  // namespace statwin
