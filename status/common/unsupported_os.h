// The version check vigilshow and vigilctl make before they open anything,
// with the box each shows when it fails.
#pragma once

#include "command_options.h"
#include "open_error.h"

namespace status {

// True when the program must stop: the status programs may not run on this
// Windows for the options' model. The box that says so has then been shown:
// the model's own version box, else the error box with the program's texts.
bool StopForUnsupportedOs(const OpenErrorTexts& texts, const CmdParam& options);

}  // namespace status
