/*
 * Answers look-ups for a built-in module whose handle is the address of a static marker. A name
 * gives that handle, and comparing against the same address recognises it later. Which entries can
 * be found depends on the machine's Windows version, asked for on each look-up.
 */
#include "platform/kernel32_module.h"

#include <cstring>
#include <string>

#include "platform/directories.h"
#include "platform/last_error.h"
#include "platform/path_mapping.h"
#include "platform/session.h"
#include "platform/system_info.h"

namespace platform {
namespace {

// The handle is the address of this marker: never a loaded module's.
const char kKernel32Marker = 0;
constexpr const char* kKernel32Path = "C:\\WINDOWS\\SYSTEM\\KERNEL32.DLL";

bool has_register_service_process(WindowsVersion version) {
  return version == WindowsVersion::k95 || version == WindowsVersion::k95Osr2 || version == WindowsVersion::k98;
}

}  // namespace

HMODULE BuiltInModuleNamed(std::string_view name) {
  std::string_view file = name;
  std::size_t cut = file.find_last_of("\\/");
  // A name with a folder must match one of two full spellings, so "C:\WINDOWS\SYSTEM\KERNEL32"
  // gives nullptr while a bare "KERNEL32" is accepted below.
  if (cut != std::string_view::npos) {
    if (!FileNamesEqual(name, kKernel32Path) && !FileNamesEqual(name, "C:/WINDOWS/SYSTEM/KERNEL32.DLL")) return nullptr;
    file = file.substr(cut + 1);
  }
  if (FileNamesEqual(file, "KERNEL32.DLL") || FileNamesEqual(file, "KERNEL32"))
    return reinterpret_cast<HMODULE>(const_cast<char*>(&kKernel32Marker));
  return nullptr;
}

bool IsBuiltInModule(HMODULE module) { return module == reinterpret_cast<HMODULE>(const_cast<char*>(&kKernel32Marker)); }

FARPROC BuiltInProcAddress(LPCSTR name) {
  WindowsVersion version = MachineWindowsVersion();
  // A value up to 0xFFFF is an ordinal, not a pointer, and strcmp would read through it. Ordinals
  // and null end in ERROR_PROC_NOT_FOUND, as does a known name that this version lacks.
  if (name && reinterpret_cast<ULONG_PTR>(name) > 0xFFFF) {
    if (std::strcmp(name, "RegisterServiceProcess") == 0 && has_register_service_process(version))
      return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&RegisterServiceProcess));
    if (std::strcmp(name, "GetDiskFreeSpaceExA") == 0 && version != WindowsVersion::k95)
      return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&GetDiskFreeSpaceExA));
  }
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

const char* BuiltInModulePath() { return kKernel32Path; }

}  // namespace platform
