// File tests and product versions that statwin and the status programs share.
#pragma once

#include <string>

#include "platform/win_types.h"

namespace statwin {

// 1 when a file search for `path` finds an entry, else 0.
int FileExists(LPCSTR path);
// 1 and the file's product version (of the first translation) in `out`; 0
// and an empty `out` when the file has no version information.
int GetFileVersionString(LPCSTR path, std::string& out);

}  // namespace statwin
