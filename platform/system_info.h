// What the machine says about itself: the Windows version (95, 98, NT 3.51,
// NT 4.0 or 2000, chosen per machine root), computer and user names, languages and the
// processor. The choices live in the machine's settings (machine_settings.h)
// and the machine tool changes them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/win_types.h"

constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};
struct OSVERSIONINFOEXA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
using OSVERSIONINFO = OSVERSIONINFOA;
using LPOSVERSIONINFOA = OSVERSIONINFOA*;
using LPOSVERSIONINFO = OSVERSIONINFOA*;
static_assert(sizeof(OSVERSIONINFOA) == 148 && sizeof(OSVERSIONINFOEXA) == 156);

struct SYSTEM_INFO {
  WORD wProcessorArchitecture;
  WORD wReserved;
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO*;
constexpr WORD PROCESSOR_ARCHITECTURE_INTEL = 0;
constexpr DWORD PROCESSOR_INTEL_PENTIUM = 586;

constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;
constexpr LANGID LANG_ENGLISH_US = 0x0409;
constexpr LANGID LANGIDFROMLCID(LCID lcid) { return static_cast<LANGID>(lcid & 0xFFFF); }
constexpr WORD PRIMARYLANGID(LANGID id) { return static_cast<WORD>(id & 0x3FF); }
constexpr WORD SUBLANGID(LANGID id) { return static_cast<WORD>(id >> 10); }

BOOL GetVersionExA(LPOSVERSIONINFOA version_information);
DWORD GetVersion();
// size in: the buffer's size; out: the name's length (success) or the size needed (ERROR_BUFFER_OVERFLOW).
BOOL GetComputerNameA(LPSTR buffer, LPDWORD size);
// size in: the buffer's size; out: the name's length with its NUL, or the size needed (ERROR_INSUFFICIENT_BUFFER).
BOOL GetUserNameA(LPSTR buffer, LPDWORD size);
LANGID GetUserDefaultLangID();
LANGID GetSystemDefaultLangID();
LCID GetUserDefaultLCID();
LCID GetSystemDefaultLCID();
void GetSystemInfo(LPSYSTEM_INFO system_info);

namespace platform {

// The Windows versions a machine can be: "95", "95osr2", "98", "nt351", "nt4", "2000".
enum class WindowsVersion { k95, k95Osr2, k98, kNt4, k2000, kNt351 };
WindowsVersion MachineWindowsVersion();
std::optional<WindowsVersion> ParseWindowsVersion(std::string_view name);
const char* WindowsVersionName(WindowsVersion version);
bool SetMachineWindowsVersion(WindowsVersion version);
// Upper-cased; false when empty, longer than MAX_COMPUTERNAME_LENGTH or holding characters a name may not.
bool SetMachineComputerName(std::string_view name);
bool SetMachineLocale(LCID locale);
// Whether a locale names a language the machine knows: its primary language
// is one of the machine's locales' (English, Japanese, German, Portuguese,
// ...) and nothing but a sort id stands beside the language id.
bool IsKnownLocale(LCID locale);
// A user name for GetUserName in place of the host login name; empty restores the login name.
bool SetMachineUserName(std::string_view name);

// The value WIN.INI's [intl] section gives for a key the file does not hold
// ("sLanguage", "iMeasure", "sCountry", "iCountry"), from the machine's locale.
std::optional<std::string> LocaleProfileValue(std::string_view key);

}  // namespace platform
