// The transport's parameters, DWORD values under the owner's key in
// HKEY_LOCAL_MACHINE, read once; a missing value or 0 keeps the default.
#pragma once

#include <string>

#include "platform/win_types.h"

namespace wardex {

inline constexpr DWORD kPlatformWindows9x = 1;
inline constexpr DWORD kPlatformWindowsNt = 2;

struct MailslotParameters {
  // The installer writes 2500; a missing value on NT gets the same.
  DWORD read_timeout = 2500;
  DWORD write_retry_number = 3;
  DWORD ack_timeout = 7500;
  // Only the value "MailslotReadDataTimeut" is read; the installer's
  // "MailslotReadDataTimeout" is not looked at.
  DWORD read_data_timeout = 120000;
  DWORD max_len = 400;
  DWORD read_interval = 100;
};

// An empty key name keeps every default. On Windows 95 and 98 the read
// time-out is 0 (reads do not wait).
MailslotParameters ReadMailslotParameters(const std::string& key, DWORD platform_id);

}  // namespace wardex
