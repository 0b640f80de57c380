// Resources of a module: string tables, bitmaps, binary data of numbered or
// named types and the version block, compiled into a module's resource table
// by the resource compiler (tools/rescomp). A module handle from LoadLibrary,
// LoadLibraryEx(LOAD_LIBRARY_AS_DATAFILE) or NULL (the program) serves as the
// instance handle. Types and names are small integers (MAKEINTRESOURCE), "#n"
// or names compared without regard to case. Resource data is read-only and
// lives as long as its module stays loaded.
#pragma once

#include "platform/errors.h"

inline LPCSTR MAKEINTRESOURCE(WORD id) { return MAKEINTRESOURCEA(id); }

#define RT_CURSOR MAKEINTRESOURCEA(1)
#define RT_BITMAP MAKEINTRESOURCEA(2)
#define RT_ICON MAKEINTRESOURCEA(3)
#define RT_MENU MAKEINTRESOURCEA(4)
#define RT_DIALOG MAKEINTRESOURCEA(5)
#define RT_STRING MAKEINTRESOURCEA(6)
#define RT_RCDATA MAKEINTRESOURCEA(10)
#define RT_VERSION MAKEINTRESOURCEA(16)

constexpr WORD LANG_NEUTRAL = 0x00;
constexpr WORD LANG_ENGLISH = 0x09;
constexpr WORD SUBLANG_NEUTRAL = 0x00;
constexpr WORD SUBLANG_DEFAULT = 0x01;
constexpr WORD MAKELANGID(WORD primary, WORD sub) { return static_cast<WORD>((sub << 10) | primary); }

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HRSRC FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL resource_data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
// Resources need no freeing; FALSE, as the call has always answered.
BOOL FreeResource(HGLOBAL resource_data);
// Copies string `id` cut to size - 1 characters and a NUL; the number of
// characters copied, 0 (and an empty buffer) when the string is missing or empty.
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size);

inline HRSRC FindResource(HMODULE module, LPCSTR name, LPCSTR type) { return FindResourceA(module, name, type); }
inline HRSRC FindResourceEx(HMODULE module, LPCSTR type, LPCSTR name, WORD language) {
  return FindResourceExA(module, type, name, language);
}
inline int LoadString(HINSTANCE instance, UINT id, LPSTR buffer, int size) {
  return LoadStringA(instance, id, buffer, size);
}
