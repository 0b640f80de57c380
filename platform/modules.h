// Loading modules: shared libraries of this system and outside stand-ins,
// bound by ordinal or by name through their export tables (exports.h).
//
// Naming. A bare name ("pagepipe.DLL") is looked up in the machine root's
// system folder (C:\WINDOWS\SYSTEM); a name without an extension gets ".dll"
// (a trailing "." means none). In that folder, the first of these that exists,
// each matched without regard to case, is the module's file:
//   1. the name itself                     "pagepipe.DLL" -> pagepipe.dll
//   2. its stem with ".so"                 "pagepipe.DLL" -> pagepipe.so
//   3. its stem alone (a program)          "vigilrecv.EXE" -> vigilrecv
// A full drive path ("C:\WINDOWS\SYSTEM\pagepipe.DLL", '\' or '/') maps into
// the machine root through the path mapping (path_mapping.h) and is then
// looked up in its folder the same way. Any other name with a separator or a
// colon, and any name with a "." or ".." component, is refused with
// ERROR_INVALID_PARAMETER before any lookup; a name that finds no file fails
// with ERROR_MOD_NOT_FOUND. Every spelling that reaches one file gives the
// same module, whose file name is the Windows path of the first load.
//
// Handles. A module handle is also its instance handle for resources. NULL
// names the program itself, whose export table libraries may bind by ordinal.
// A library's attach runs on its first load (a FALSE result fails the load
// with ERROR_DLL_INIT_FAILED, after its detach has run) and its detach when
// the last reference is freed. A freed library then starts again from the
// state of a fresh load: its static objects are destroyed and its data is put
// back as loaded. The host mapping is kept so that a new load is cheap; a
// library whose data cannot be renewed (thread-local data) is unmapped, and
// one whose file has been replaced is unmapped before anything new is loaded. Modules of ours that a library links against
// are attached before it, held while it is loaded and freed after it (their
// Windows name is the system folder, their stem and ".dll"). A data file (LOAD_LIBRARY_AS_DATAFILE) is read
// for its resources only: no code of it runs and it exports nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/errors.h"
#include "platform/exports.h"

constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x00000002;

HMODULE LoadLibraryA(LPCSTR file_name);
// `file` must be NULL; `flags` 0 or LOAD_LIBRARY_AS_DATAFILE.
HMODULE LoadLibraryExA(LPCSTR file_name, HANDLE file, DWORD flags);
BOOL FreeLibrary(HMODULE module);
// By name, or by ordinal given as a small integer (MAKEINTRESOURCEA(100)).
FARPROC GetProcAddress(HMODULE module, LPCSTR name_or_ordinal);
// A loaded module by name or path (no reference is added); NULL: the program.
HMODULE GetModuleHandleA(LPCSTR module_name);
// The module's Windows path. A buffer too small gets size - 1 characters and a
// NUL, the result is `size` and the last error ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

inline HMODULE LoadLibrary(LPCSTR file_name) { return LoadLibraryA(file_name); }
inline HMODULE LoadLibraryEx(LPCSTR file_name, HANDLE file, DWORD flags) {
  return LoadLibraryExA(file_name, file, flags);
}
inline HMODULE GetModuleHandle(LPCSTR module_name) { return GetModuleHandleA(module_name); }
inline DWORD GetModuleFileName(HMODULE module, LPSTR buffer, DWORD size) {
  return GetModuleFileNameA(module, buffer, size);
}

namespace platform {

// An entry found by GetProcAddress as the function type it has, cast through
// void (*)() so that the compiler accepts the change of type.
template <class Function>
Function EntryAs(FARPROC entry) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(entry));
}

// A module file found by the naming rules above.
struct ModuleFile {
  std::string host_path;  // the file in the machine root (as text: it is made on every look-up)
  std::string windows_path;         // "C:\WINDOWS\SYSTEM\pagepipe.DLL"
  std::uint64_t device = 0;         // the file's identity as it was found
  std::uint64_t inode = 0;
};
// Resolves a module name; false with `error` set when it is refused or missing.
bool ResolveModuleFile(LPCSTR name, ModuleFile& file, DWORD& error);

// The host loader's explanation of this thread's last failed load, for diagnostics.
std::string LastModuleLoadError();

// Thread attach and detach: once a library with an entry point is loaded, the
// threads service calls these on each thread CreateThread starts (before its
// start routine) and ends (on return or ExitThread, before its handle is
// signalled), and every loaded library's entry runs with DLL_THREAD_ATTACH or
// DLL_THREAD_DETACH on that thread, in load order. As on the original
// platform, a thread that was running before a library was loaded is told
// only of its detach.
void NotifyModulesOfThreadStart();
void NotifyModulesOfThreadExit();

// Links (symlinks) every module of a build folder, shared objects ("*.so")
// and programs (executable files), into the system folder, replacing older
// links; the number linked, or -1 with `error` set.
int LinkModulesIntoSystemFolder(const std::filesystem::path& build_folder, std::string& error);

}  // namespace platform
