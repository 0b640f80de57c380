// The save-file dialog a "FILE:" output asks for its file, as the
// controller's output-file chooser.
#pragma once

#include "controller/job_controller.h"

namespace jobkeep {

// String ids of the dialog's texts in the program's resources.
constexpr UINT kOutputFileFilterString = 30125;  // "Print file"
constexpr UINT kOutputFileTitleString = 30126;   // "Output to file"

// Shows the dialog: filter "<30125>|*.prn||", title 30126, no default name
// or extension. `resources` is the module holding the strings.
OutputFileChooser SaveDialogOutputFileChooser(HMODULE resources);

}  // namespace jobkeep
