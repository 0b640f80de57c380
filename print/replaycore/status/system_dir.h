// The system folder with one trailing backslash: every library the engine
// loads is named from it.
#pragma once

#include "platform/win_types.h"

namespace replaycore {

// The length of the string placed in the buffer; the caller appends file names
// there. A buffer too small for the slash leaves the bare folder's length.
DWORD GetSystemDirWithSlash(char* buffer, DWORD size);

// The slash step alone, for a folder name already in the buffer.
DWORD AppendFolderSlash(char* buffer, DWORD size);

}  // namespace replaycore
