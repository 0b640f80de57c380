// File mappings backed by the paging file: shared memory with a size, named
// (shared by every process of the machine root) or unnamed (this process).
// A named mapping lives while any process holds a handle or a mapped view of
// it, a killed process included; then it is gone, and a later create makes a
// fresh, zeroed one. Mappings over a file handle are not offered.
#pragma once

#include "platform/handle_table.h"
#include "platform/records.h"

constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD PAGE_WRITECOPY = 0x08;
constexpr DWORD SEC_COMMIT = 0x08000000;
constexpr DWORD FILE_MAP_COPY = 0x0001;
constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_READ = 0x0004;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

// file must be INVALID_HANDLE_VALUE (else ERROR_NOT_SUPPORTED); the size must
// not be 0. An existing name returns a handle to that mapping, with its own
// size, and ERROR_ALREADY_EXISTS; a fresh one sets the last error to 0.
HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect, DWORD maximum_size_high,
                          DWORD maximum_size_low, LPCSTR name);
// ERROR_FILE_NOT_FOUND when no mapping has the name.
HANDLE OpenFileMappingA(DWORD desired_access, BOOL inherit_handle, LPCSTR name);
// bytes 0 maps from the offset to the end. The offset is a multiple of 64 KiB
// (else ERROR_MAPPED_ALIGNMENT). A view keeps its mapping alive.
LPVOID MapViewOfFile(HANDLE mapping, DWORD desired_access, DWORD offset_high, DWORD offset_low, SIZE_T bytes);
// FALSE with ERROR_INVALID_ADDRESS for an address that is not a view's base.
BOOL UnmapViewOfFile(LPCVOID base);
BOOL FlushViewOfFile(LPCVOID base, SIZE_T bytes);

inline HANDLE CreateFileMapping(HANDLE f, LPSECURITY_ATTRIBUTES s, DWORD p, DWORD h, DWORD l, LPCSTR n) {
  return CreateFileMappingA(f, s, p, h, l, n);
}
inline HANDLE OpenFileMapping(DWORD a, BOOL i, LPCSTR n) { return OpenFileMappingA(a, i, n); }
