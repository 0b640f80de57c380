// GetTimeFormatA and GetDateFormatA: a time or date in a locale's format.
// Without a picture the locale's default short format is used; the machine's
// user locale stands for LOCALE_USER_DEFAULT and LOCALE_SYSTEM_DEFAULT.
// Pictures take h hh H HH m mm s ss t tt (time), d dd ddd dddd M MM MMM MMMM
// y yy yyyy (date) and 'quoted' text.
#pragma once

#include "platform/records.h"
#include "platform/win_types.h"

constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr DWORD LOCALE_NOUSEROVERRIDE = 0x80000000;
constexpr DWORD TIME_NOSECONDS = 0x00000002;
constexpr DWORD DATE_SHORTDATE = 0x00000001;

// The number of characters written with the terminator; with size 0 the
// number needed. 0 on failure: ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_FLAGS,
// ERROR_INVALID_PARAMETER (an invalid time or date). A NULL time means now.
int GetTimeFormatA(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCSTR picture, LPSTR out, int size);
int GetDateFormatA(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCSTR picture, LPSTR out, int size);
