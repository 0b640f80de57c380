// Internal: the process's UI script (read once from INKHOST_UI_SCRIPT) acting
// on a modal event; true when a rule matched. Failures (a missing control, a
// script that cannot be read) go to state/ui-script.log, never stop the program.
#pragma once

#include "platform/ui/responder.h"

namespace platform::ui {
bool ApplyUiScriptRules(ModalEvent& event);
}  // namespace platform::ui
