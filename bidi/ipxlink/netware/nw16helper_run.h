// One run of the NetWare 16-bit helper: the parameter file naming the queue,
// the program started from the helper folder with that folder as its current
// directory, and the answer file read and deleted afterwards.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "netware/helper_files.h"
#include "platform/win_types.h"

namespace ipxlink {

// Runs "<folder>\nw16helper.EXE /f=.\PARAM16B" in `folder` (a Windows path)
// for the queue and waits up to timeout_ms; a helper still running then is
// terminated with exit code -1. The answer for the queue, or nothing when the
// parameter file cannot be written, the program cannot start or ran too long,
// or no block of PSQUE.DAT answers. The answer file is deleted after it was read.
std::optional<LinkedPrintServer> RunNw16Helper(const std::string& folder, std::string_view queue_path,
                                               DWORD timeout_ms);

}  // namespace ipxlink
