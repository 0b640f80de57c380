// The built-in system library "KERNEL32.DLL": GetModuleHandleA and
// LoadLibraryA find it by that name (any case, with or without ".DLL" or the
// system folder), FreeLibrary keeps it, and GetProcAddress gives the entries
// that callers look up at run time, as the machine's Windows version has them:
// "RegisterServiceProcess" on 95, 95 OSR2 and 98 only, "GetDiskFreeSpaceExA"
// everywhere but 95 before OSR2.
#pragma once

#include <optional>
#include <string_view>

#include "platform/win_types.h"

namespace platform {

// The library's handle when name names it, else NULL.
HMODULE BuiltInModuleNamed(std::string_view name);
bool IsBuiltInModule(HMODULE module);
// An entry of the built-in library, or NULL (ERROR_PROC_NOT_FOUND).
FARPROC BuiltInProcAddress(LPCSTR name_or_ordinal);
// "C:\WINDOWS\SYSTEM\KERNEL32.DLL".
const char* BuiltInModulePath();

}  // namespace platform
