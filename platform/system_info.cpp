/*
 * Answers the Win32 queries about version, names, locale and processor from the machine's stored
 * settings. A query reads the setting's text, parses or checks it and falls back to a default when
 * it is unusable. For versions and locales the details then come from one row of a constant table,
 * so the figures of one answer agree with each other. The setters write text that these readers
 * parse later, and the locale setter also moves the ANSI code page in the registry. No answer is
 * kept between calls here.
 */
#include "platform/system_info.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/last_error.h"
#include "platform/machine_settings.h"
#include "platform/path_mapping.h"
#include "platform/registry.h"
#include "platform/ui/internal/code_page.h"

namespace platform {
namespace {

constexpr const char* kSystemSection = "System";
// Must itself pass valid_computer_name: GetComputerNameA falls back to it without a second check.
constexpr const char* kDefaultComputerName = "INKHOST";

// The platform_id of a row does more than get reported: it decides how the build number is packed
// and whether the extended version record is accepted.
struct VersionFacts {
  WindowsVersion version;
  const char* name;
  DWORD major;
  DWORD minor;
  DWORD build;
  DWORD platform_id;
  const char* service_pack;
  WORD service_pack_major;
};

// The row order differs from the enum's (kNt351 is the last enumerator but row 3 here), so rows
// are found by search, not by index. Row 4, nt4, is the fallback in facts() and must keep its
// place.
constexpr VersionFacts kVersions[] = {
    {WindowsVersion::k95, "95", 4, 0, 950, VER_PLATFORM_WIN32_WINDOWS, "", 0},
    {WindowsVersion::k95Osr2, "95osr2", 4, 0, 1111, VER_PLATFORM_WIN32_WINDOWS, " B", 0},
    {WindowsVersion::k98, "98", 4, 10, 1998, VER_PLATFORM_WIN32_WINDOWS, " ", 0},
    {WindowsVersion::kNt351, "nt351", 3, 51, 1057, VER_PLATFORM_WIN32_NT, "", 0},
    {WindowsVersion::kNt4, "nt4", 4, 0, 1381, VER_PLATFORM_WIN32_NT, "Service Pack 6", 6},
    {WindowsVersion::k2000, "2000", 5, 0, 2195, VER_PLATFORM_WIN32_NT, "Service Pack 4", 4},
};

const VersionFacts& facts(WindowsVersion version) {
  for (const auto& f : kVersions)
    if (f.version == version) return f;
  return kVersions[4];
}

struct LocaleFacts {
  LANGID language;
  const char* abbreviation;  // WIN.INI sLanguage
  const char* country;       // sCountry
  int country_code;          // iCountry
  int measure;               // iMeasure: 0 metric, 1 inch
  const char* ansi_code_page;  // the ANSI code page that comes with it (of the two the platform has)
};

// Row 0, US English, is what locale_facts gives for a language without a row, so it must stay
// first.
constexpr LocaleFacts kLocales[] = {
    {0x0409, "enu", "United States", 1, 1, "1252"},  {0x0809, "eng", "United Kingdom", 44, 0, "1252"},
    {0x0411, "jpn", "Japan", 81, 0, "932"},          {0x0407, "deu", "Germany", 49, 0, "1252"},
    {0x040C, "fra", "France", 33, 0, "1252"},        {0x0410, "ita", "Italy", 39, 0, "1252"},
    {0x040A, "esp", "Spain", 34, 0, "1252"},         {0x0C0A, "esn", "Spain", 34, 0, "1252"},
    {0x0413, "nld", "Netherlands", 31, 0, "1252"},   {0x0416, "ptb", "Brazil", 55, 0, "1252"},
    {0x0816, "ptg", "Portugal", 351, 0, "1252"},     {0x0404, "cht", "Taiwan", 886, 0, "1252"},
    {0x0804, "chs", "China", 86, 0, "1252"},         {0x0412, "kor", "Korea", 82, 0, "1252"},
    {0x041D, "sve", "Sweden", 46, 0, "1252"},        {0x0406, "dan", "Denmark", 45, 0, "1252"},
    {0x0414, "nor", "Norway", 47, 0, "1252"},        {0x040B, "fin", "Finland", 358, 0, "1252"},
};

// Compares the whole language id, sublanguage included: 0x0809 finds the United Kingdom row, not
// the 0x0409 one.
const LocaleFacts& locale_facts(LANGID language) {
  for (const auto& f : kLocales)
    if (f.language == language) return f;
  return kLocales[0];
}

// Base 0 lets the setting be hexadecimal or decimal: "0x0411" and "1041" both give Japanese. Text
// without a leading number, zero, or a value above 32 bits gives US English. A sort id in the
// upper half is kept; callers that need the language alone strip it with LANGIDFROMLCID.
LCID machine_locale() {
  std::string text = ReadMachineSetting(kSystemSection, "Locale", "0x0409");
  char* end = nullptr;
  unsigned long value = std::strtoul(text.c_str(), &end, 0);
  if (end == text.c_str() || value == 0 || value > 0xFFFFFFFFul) return LANG_ENGLISH_US;
  return static_cast<LCID>(value);
}

// Never returns an empty name, which GetUserNameA relies on. The passwd record lies in storage the
// C library reuses, so the name is copied out at once.
std::string host_login_name() {
  if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name && *pw->pw_name) return pw->pw_name;
  if (const char* user = std::getenv("USER"); user && *user) return user;
  return "user";
}

// Accepts ASCII letters, digits, '-' and '_' only. The ranges are spelled out so that the C locale
// has no say, and the limit of 15 leaves out the NUL.
bool valid_computer_name(std::string_view name) {
  if (name.empty() || name.size() > MAX_COMPUTERNAME_LENGTH) return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::optional<WindowsVersion> ParseWindowsVersion(std::string_view name) {
  for (const auto& f : kVersions)
    if (FileNamesEqual(name, f.name)) return f.version;
  return std::nullopt;
}

const char* WindowsVersionName(WindowsVersion version) { return facts(version).name; }

// A setting that is absent and one that names no known version both end as NT 4.0; the two
// defaults should stay the same.
WindowsVersion MachineWindowsVersion() {
  auto version = ParseWindowsVersion(ReadMachineSetting(kSystemSection, "Version", "nt4"));
  return version ? *version : WindowsVersion::kNt4;
}

// Stores the table's own spelling, which ParseWindowsVersion finds again when the setting is read.
bool SetMachineWindowsVersion(WindowsVersion version) {
  return WriteMachineSetting(kSystemSection, "Version", WindowsVersionName(version));
}

// Checks first, then upper-cases the ASCII letters by hand: "test-pc1" is stored as "TEST-PC1". A
// refused name leaves the old setting untouched.
bool SetMachineComputerName(std::string_view name) {
  if (!valid_computer_name(name)) return false;
  std::string upper(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return WriteMachineSetting(kSystemSection, "ComputerName", upper);
}

// Bits 16 to 19 hold the sort id, so anything from bit 20 up is refused. Only the primary language
// must match: 0x0C07 passes because its low ten bits, 0x07, are those of the German row 0x0407.
bool IsKnownLocale(LCID locale) {
  if ((locale >> 20) != 0) return false;
  const WORD primary = PRIMARYLANGID(LANGIDFROMLCID(locale));
  for (const auto& f : kLocales)
    if (PRIMARYLANGID(f.language) == primary) return true;
  return false;
}

// The locale brings its ANSI code page with it: GetACP and every text
// conversion of the machine read the code page from the registry.
bool SetMachineLocale(LCID locale) {
  char text[16];
  // The 0x prefix is what makes machine_locale read the digits as hexadecimal.
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(locale));
  if (!WriteMachineSetting(kSystemSection, "Locale", text)) return false;
  const char* code_page = locale_facts(LANGIDFROMLCID(locale)).ansi_code_page;
  HKEY key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", 0, nullptr, 0,
                      KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  // The length of a REG_SZ value includes its NUL, so "932" is written as 4 bytes.
  LSTATUS status = RegSetValueExA(key, "ACP", 0, REG_SZ, reinterpret_cast<const BYTE*>(code_page),
                                  static_cast<DWORD>(std::strlen(code_page) + 1));
  RegCloseKey(key);
  ui::ForgetAnsiCodePage();
  return status == ERROR_SUCCESS;
}

bool SetMachineUserName(std::string_view name) { return WriteMachineSetting(kSystemSection, "UserName", name); }

// Numbers are given as decimal text, as a profile file would hold them: a Japanese machine answers
// "81" for iCountry and "0" for iMeasure. Other keys give nullopt.
std::optional<std::string> LocaleProfileValue(std::string_view key) {
  const auto& locale = locale_facts(LANGIDFROMLCID(machine_locale()));
  if (FileNamesEqual(key, "sLanguage")) return std::string(locale.abbreviation);
  if (FileNamesEqual(key, "sCountry")) return std::string(locale.country);
  if (FileNamesEqual(key, "iCountry")) return std::to_string(locale.country_code);
  if (FileNamesEqual(key, "iMeasure")) return std::to_string(locale.measure);
  return std::nullopt;
}

}  // namespace platform

// The caller states which record it passes by setting dwOSVersionInfoSize first: 148 for the plain
// one, 156 for the extended one. On failure nothing in the record is changed.
BOOL GetVersionExA(LPOSVERSIONINFOA info) {
  if (!info) return platform::Fail(ERROR_INVALID_PARAMETER);
  const auto& f = platform::facts(platform::MachineWindowsVersion());
  bool extended = info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXA);
  // The extended record came with NT 4.0 Service Pack 6; the 9x systems refuse it.
  if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA) && !(extended && f.platform_id == VER_PLATFORM_WIN32_NT))
    return platform::Fail(ERROR_INSUFFICIENT_BUFFER);
  info->dwMajorVersion = f.major;
  info->dwMinorVersion = f.minor;
  // The 9x systems carry their version in the build number's high word.
  info->dwBuildNumber = f.platform_id == VER_PLATFORM_WIN32_WINDOWS ? ((f.major << 24) | (f.minor << 16) | f.build) : f.build;
  info->dwPlatformId = f.platform_id;
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  // Copying at most one byte less than the field keeps the last zero from the memset as
  // terminator.
  std::strncpy(info->szCSDVersion, f.service_pack, sizeof info->szCSDVersion - 1);
  if (extended) {
    // Valid only because the extended record begins with the same fields in the same layout, and
    // the size check has shown that the caller's memory reaches that far.
    auto* ex = reinterpret_cast<OSVERSIONINFOEXA*>(info);
    ex->wServicePackMajor = f.service_pack_major;
    ex->wServicePackMinor = 0;
    ex->wSuiteMask = 0;
    ex->wProductType = 1;  // workstation
    ex->wReserved = 0;
  }
  return TRUE;
}

// The low byte is the major version and the next the minor. NT puts its build in the high word
// with the top bit clear, so NT 4.0 gives 0x05650004. The 9x systems set the top bits and leave
// the build out, so 98 gives 0xC0000A04.
DWORD GetVersion() {
  const auto& f = platform::facts(platform::MachineWindowsVersion());
  DWORD version = f.major | (f.minor << 8);
  if (f.platform_id == VER_PLATFORM_WIN32_WINDOWS) return version | 0xC0000000u;
  return version | ((f.build & 0x7FFFu) << 16);
}

// The two meanings of size differ by the NUL: for "INKHOST" a buffer of 7 fails and reports 8,
// while success reports 7. The stored name is checked again, as an unusable one must give the
// default.
BOOL GetComputerNameA(LPSTR buffer, LPDWORD size) {
  if (!size) return platform::Fail(ERROR_INVALID_PARAMETER);
  std::string name = platform::ReadMachineSetting(platform::kSystemSection, "ComputerName", platform::kDefaultComputerName);
  if (!platform::valid_computer_name(name)) name = platform::kDefaultComputerName;
  if (!buffer || *size < name.size() + 1) {
    *size = static_cast<DWORD>(name.size() + 1);
    return platform::Fail(ERROR_BUFFER_OVERFLOW);
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *size = static_cast<DWORD>(name.size());
  return TRUE;
}

// Unlike GetComputerNameA, success counts the NUL as well: "user" reports 5.
BOOL GetUserNameA(LPSTR buffer, LPDWORD size) {
  if (!size) return platform::Fail(ERROR_INVALID_PARAMETER);
  std::string name = platform::ReadMachineSetting(platform::kSystemSection, "UserName", "");
  if (name.empty()) name = platform::host_login_name();
  if (!buffer || *size < name.size() + 1) {
    *size = static_cast<DWORD>(name.size() + 1);
    return platform::Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *size = static_cast<DWORD>(name.size() + 1);
  return TRUE;
}

LCID GetUserDefaultLCID() { return platform::machine_locale(); }
LCID GetSystemDefaultLCID() { return platform::machine_locale(); }
LANGID GetUserDefaultLangID() { return LANGIDFROMLCID(platform::machine_locale()); }
LANGID GetSystemDefaultLangID() { return LANGIDFROMLCID(platform::machine_locale()); }

// Only the processor count comes from the host; the rest are fixed values.
void GetSystemInfo(LPSYSTEM_INFO info) {
  if (!info) return;
  long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (processors < 1) processors = 1;
  // The mask has one bit per processor, so 4 give 0xF. At the cap of 32 the shift below needs a
  // DWORD_PTR wider than 32 bits.
  if (processors > 32) processors = 32;
  *info = {};
  info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
  info->dwPageSize = 4096;
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x00010000);
  info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(0x7FFEFFFF);
  info->dwActiveProcessorMask = (DWORD_PTR{1} << processors) - 1;
  info->dwNumberOfProcessors = static_cast<DWORD>(processors);
  info->dwProcessorType = PROCESSOR_INTEL_PENTIUM;
  info->dwAllocationGranularity = 65536;
  info->wProcessorLevel = 6;
  info->wProcessorRevision = 0;
}
