// The export table of a module: each shared library (and a program that offers
// entries to the libraries it loads) publishes one table of (ordinal, name,
// entry). The module loader binds entries by ordinal or by name through it.
//
//   PLATFORM_EXPORT_TABLE(
//       PLATFORM_EXPORT(1, SplOpenPrinter),
//       PLATFORM_EXPORT_NAMED(9, "?CmNew@@YGKPAX@Z", CmNew));
//   PLATFORM_DLL_MAIN(LibraryMain)  // optional: attach and detach
#pragma once

#include <cstddef>

#include "platform/win_types.h"

namespace platform {

struct ExportEntry {
  WORD ordinal;      // 0: exported by name only
  const char* name;  // nullptr: exported by ordinal only
  const void* entry;
};

struct ExportTable {
  DWORD version;
  const ExportEntry* entries;
  std::size_t count;
};

constexpr DWORD kExportTableVersion = 1;
constexpr const char* kExportTableSymbol = "InkhostExportTable";
constexpr const char* kDllMainSymbol = "InkhostDllMain";

using DllMainFunction = BOOL (*)(HINSTANCE module, DWORD reason, LPVOID reserved);

}  // namespace platform

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

#define PLATFORM_EXPORT(ordinal, function) \
  ::platform::ExportEntry { static_cast<WORD>(ordinal), #function, reinterpret_cast<const void*>(&function) }
#define PLATFORM_EXPORT_NAMED(ordinal, name, function) \
  ::platform::ExportEntry { static_cast<WORD>(ordinal), name, reinterpret_cast<const void*>(&function) }
#define PLATFORM_EXPORT_ORDINAL_ONLY(ordinal, function) \
  ::platform::ExportEntry { static_cast<WORD>(ordinal), nullptr, reinterpret_cast<const void*>(&function) }

// The table and the entry point are exported with protected visibility: the
// loader finds them by name, while the module's own references bind to its
// own definitions, never to the program's table of the same name.
#define PLATFORM_EXPORT_TABLE(...)                                                                 \
  namespace {                                                                                      \
  const ::platform::ExportEntry inkhost_export_entries[] = {__VA_ARGS__};                          \
  }                                                                                                \
  extern "C" __attribute__((visibility("protected"))) const ::platform::ExportTable InkhostExportTable = { \
      ::platform::kExportTableVersion, inkhost_export_entries,                                     \
      sizeof(inkhost_export_entries) / sizeof(inkhost_export_entries[0])}

#define PLATFORM_DLL_MAIN(function)                                                               \
  extern "C" __attribute__((visibility("protected"))) BOOL InkhostDllMain(HINSTANCE module, DWORD reason, \
                                                                        LPVOID reserved) {           \
    return function(module, reason, reserved);                                                    \
  }
