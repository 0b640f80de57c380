// Version information of module files, read from the file's version resource
// without loading it. The file is named as for LoadLibrary (modules.h).
#pragma once

#include "platform/errors.h"

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000;
constexpr DWORD VS_FFI_FILEFLAGSMASK = 0x0000003F;
constexpr DWORD VOS__WINDOWS32 = 0x00000004;
constexpr DWORD VFT_APP = 0x00000001;
constexpr DWORD VFT_DLL = 0x00000002;

// The size of the file's version block; 0 with ERROR_RESOURCE_TYPE_NOT_FOUND
// when it has none. `handle` is set to 0.
DWORD GetFileVersionInfoSizeA(LPCSTR file_name, LPDWORD handle);
// Copies the version block; a buffer smaller than the block fails with
// ERROR_INSUFFICIENT_BUFFER, so a block handed to VerQueryValue is always whole.
BOOL GetFileVersionInfoA(LPCSTR file_name, DWORD handle, DWORD size, LPVOID data);
// "\" gives the VS_FIXEDFILEINFO, "\VarFileInfo\Translation" the (language,
// code page) pairs, "\StringFileInfo\040904E4\ProductVersion" a string and its
// length in characters with the NUL.
BOOL VerQueryValueA(LPCVOID block, LPCSTR sub_block, LPVOID* buffer, UINT* length);

inline DWORD GetFileVersionInfoSize(LPCSTR file_name, LPDWORD handle) {
  return GetFileVersionInfoSizeA(file_name, handle);
}
inline BOOL GetFileVersionInfo(LPCSTR file_name, DWORD handle, DWORD size, LPVOID data) {
  return GetFileVersionInfoA(file_name, handle, size, data);
}
inline BOOL VerQueryValue(LPCVOID block, LPCSTR sub_block, LPVOID* buffer, UINT* length) {
  return VerQueryValueA(block, sub_block, buffer, length);
}
