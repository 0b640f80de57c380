// FormatMessageA from the system's table: the text of an error number, ended
// by CR LF as the system's texts are (callers that show one line cut it).
#pragma once

#include <cstdarg>

#include "platform/errors.h"

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;
constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;
constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

// Only FORMAT_MESSAGE_FROM_SYSTEM (ERROR_INVALID_PARAMETER otherwise); the
// texts hold no inserts. With FORMAT_MESSAGE_ALLOCATE_BUFFER, buffer is an
// LPSTR* that receives a LocalAlloc block (at least size bytes) the caller
// frees with LocalFree; otherwise a text of size or more characters with its
// NUL gives ERROR_INSUFFICIENT_BUFFER. The result is the text's length; 0
// with ERROR_MR_MID_NOT_FOUND for a number without a text.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD message_id, DWORD language_id, LPSTR buffer, DWORD size,
                     va_list* arguments);
inline DWORD FormatMessage(DWORD f, LPCVOID s, DWORD m, DWORD l, LPSTR b, DWORD n, va_list* a) {
  return FormatMessageA(f, s, m, l, b, n, a);
}
