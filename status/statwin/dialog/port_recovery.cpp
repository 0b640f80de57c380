// Port recovery: the installation messages the installer left, the request
// router's routes, and the setup program that repairs the bidirectional
// stack, whose result word arrives as message 1224.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "dialog/port_recovery.h"
#include "dialog/resource_text.h"
#include "dialog/setup_command.h"
#include "dialog/status_dialog.h"
#include "platform/access_tokens.h"
#include "platform/last_error.h"
#include "platform/message_box.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/security/sids.h"
#include "platform/spooler/spooler.h"
#include "platform/system_info.h"
#include "platform/threads.h"

namespace statwin {

using namespace status_ids;

namespace {

constexpr const char* kCommonKey = "software\\QUARN\\IVG3\\IVGCommon";
constexpr const char* kStackInfoKey = "software\\QUARN\\KLAPIInfo";
constexpr const char* kRouterKey = "software\\QUARN\\DAReridiv\\KLRequestRouter";
constexpr UINT kTitleString = 1100, kFileReplaceString = 1233, kInUseString = 1234, kOtherErrorString = 1235;
constexpr UINT kCannotRepairString = 1228, kRepairedString = 1229;
// Bits of the setup program's result word. More than one can be set; OnFixResult tests them in a
// fixed order.
constexpr DWORD kRestartNeeded = 0x200000, kFilesNotReplaced = 0x400, kOtherFailure = 0x80000, kSuccess = 0x1;

// True only for a value that exists and is a REG_DWORD. ShowInstallErrors does not look at the
// result, so it has to start its numbers at 0.
bool ReadNumber(HKEY key, const char* name, DWORD& value) {
  DWORD size = sizeof value, type = 0;
  return RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) == ERROR_SUCCESS &&
         type == REG_DWORD;
}

void Tell(HWND owner, UINT text, UINT icon) {
  ::MessageBoxA(owner, ResourceText(text).c_str(), ResourceText(kTitleString).c_str(), MB_OK | icon);
}

// A failed version query counts as not NT, and StartPortRecovery then skips the administrator
// check.
bool IsWindowsNt() {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

// The driver name the spooler gives for a printer; none when it cannot be asked.
std::optional<std::string> DriverNameOf(const std::string& printer) {
  HANDLE handle = nullptr;
  if (printer.empty() || !OpenPrinterA(printer.c_str(), &handle, nullptr)) return std::nullopt;
  DWORD needed = 0;
  // Called without a buffer just to learn the size; its failure is expected and only needed
  // counts.
  GetPrinterA(handle, 2, nullptr, 0, &needed);
  std::optional<std::string> driver;
  if (needed > 0) {
    std::vector<BYTE> info(needed);
    if (GetPrinterA(handle, 2, info.data(), needed, &needed)) {
      const auto* record = reinterpret_cast<const PRINTER_INFO_2A*>(info.data());
      // pDriverName points into info, so the name is copied before that buffer goes away.
      if (record->pDriverName != nullptr) driver = record->pDriverName;
    }
  }
  ClosePrinter(handle);
  return driver;
}

}  // namespace

// A return of 0 has two meanings: the key could not be opened, or at least one message was shown.
// With values 1, 0, 1 the texts 1233 and 1235 appear and the result is 0.
int ShowInstallErrors(HWND owner) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kCommonKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  DWORD values[3] = {};
  ReadNumber(key, "RST_FREPLACE", values[0]);
  ReadNumber(key, "ERR_KLAPIINUSE", values[1]);
  ReadNumber(key, "ERR_OTHERS", values[2]);
  RegCloseKey(key);
  const UINT texts[3] = {kFileReplaceString, kInUseString, kOtherErrorString};
  int shown = 0;
  for (int i = 0; i < 3; ++i)
    if (values[i] == 1) {
      ::MessageBoxA(owner, ResourceText(texts[i]).c_str(), ResourceText(kTitleString).c_str(), MB_OK);
      ++shown;
    }
  return shown == 0 ? 1 : 0;
}

int CheckRouterRoutes() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRouterKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 1;
  bool lpt = false, ip = false, ipx = false;
  // Looks at the values KLP00 to KLP99. One that is missing or not a string is skipped and does
  // not end the search, so gaps in the numbering do no harm.
  for (int i = 0; i < 100; ++i) {
    char name[8], route[MAX_PATH] = {};
    std::snprintf(name, sizeof name, "KLP%02d", i);
    // One byte less than the buffer, which starts zeroed: a registry string stored without its
    // terminator still ends inside route.
    DWORD size = sizeof route - 1, type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(route), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
      continue;
    const std::string text = route;
    // rfind with position 0 can match only at the start, which makes it a prefix test. It is
    // case-sensitive: "lpt1" does not count.
    lpt = lpt || text.rfind("LPT", 0) == 0;
    ip = ip || text.rfind("iplink", 0) == 0;
    ipx = ipx || text.rfind("IPX", 0) == 0;
  }
  RegCloseKey(key);
  return lpt && ip && ipx ? 1 : 0;
}

// Reads the groups of the token in force and compares each with the Administrators SID. A failure
// on the way gives 0, the same as not being a member.
int IsUserAdmin() {
  HANDLE token = nullptr;
  // An impersonating thread has its own token, which goes first. The process token is used only
  // when the thread has none; another error ends the check.
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
    if (GetLastError() != ERROR_NO_TOKEN || !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return 0;
  }
  DWORD needed = 0;
  GetTokenInformation(token, TokenGroups, nullptr, 0, &needed);
  std::vector<BYTE> groups(needed > 0 ? needed : 1);
  const bool read = needed > 0 && GetTokenInformation(token, TokenGroups, groups.data(), needed, &needed);
  // The groups were copied into the buffer, so the token is no longer needed.
  CloseHandle(token);
  if (!read) return 0;
  SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  // Builds S-1-5-32-544, the same on each machine whatever the group is called in its language.
  // FreeSid has to release it.
  if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                &administrators))
    return 0;
  const auto* list = reinterpret_cast<const TOKEN_GROUPS*>(groups.data());
  int member = 0;
  for (DWORD i = 0; i < list->GroupCount && !member; ++i)
    if (EqualSid(list->Groups[i].Sid, administrators)) member = 1;
  FreeSid(administrators);
  return member;
}

// Leaves its outcome in recovery_state_. Complete routes mean nothing to do; view 1 tells the user
// and gives up; view 2 tries to start the setup program. In other views the state stays as it was,
// so a later call can still decide.
void CStatusDialog::StartPortRecovery() {
  if (CheckRouterRoutes() == 1) {
    recovery_state_ = kRecoveryNothingToDo;
    return;
  }
  if (view_ == 1) {
    Tell(m_hWnd, kCannotRepairString, MB_ICONEXCLAMATION);
    recovery_state_ = kRecoveryGivenUp;
    return;
  }
  if (view_ != 2) return;
  // Set before the attempt, so that each early return below leaves the recovery given up. Only a
  // started process changes it to running.
  recovery_state_ = kRecoveryGivenUp;
  HKEY key = nullptr;
  DWORD allowed = 0;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kCommonKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  const bool readable = ReadNumber(key, "KLAPIRECOVER", allowed);
  RegCloseKey(key);
  // The installer's key has to permit the repair with a nonzero KLAPIRECOVER.
  if (!readable || allowed == 0) return;
  if (IsWindowsNt() && !IsUserAdmin()) {
    Tell(m_hWnd, kOtherErrorString, MB_ICONEXCLAMATION);
    return;
  }
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kStackInfoKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  char folder[257] = {};
  // 256 of the 257 zeroed bytes, so folder stays terminated.
  DWORD size = 256, type = 0;
  const bool have_folder = RegQueryValueExA(key, "InstallDir", nullptr, &type, reinterpret_cast<LPBYTE>(folder),
                                            &size) == ERROR_SUCCESS && type == REG_SZ;
  RegCloseKey(key);
  if (!have_folder) return;
  // In port mode there is no printer name. The empty string makes DriverNameOf return none, and
  // the recovery stays given up.
  const std::optional<std::string> driver = DriverNameOf(port_mode_ ? std::string() : printer_);
  if (!driver) return;
  // Window handles carry 32 significant bits even in 64-bit Windows, so they fit the eight
  // hexadecimal digits of the command line.
  const auto window = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(m_hWnd));
  std::optional<std::string> command = BuildSetupCommandLine(folder, *driver, window, WM_IVG_FIXRESULT);
  if (!command) return;
  // Started shown, as a user's program; its handle tells a later poll whether
  // it ended without a word.
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOW;
  PROCESS_INFORMATION process{};
  // CreateProcessA takes a writable command line, hence the copy with its own terminator.
  std::vector<char> line(command->begin(), command->end());
  line.push_back('\0');
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) return;
  // The thread handle is not used again; the process handle is kept in setup_process_.
  CloseHandle(process.hThread);
  setup_process_ = status::OwnedHandle(process.hProcess);
  recovery_state_ = kRecoveryRunning;
}

// The failure bits are tested before the success bit, so the word 0x200001 is reported as a needed
// restart and not as a repair. A word with none of the four bits is ignored and leaves the state
// and the process handle alone.
LRESULT CStatusDialog::OnFixResult(WPARAM, LPARAM lparam) {
  const auto word = static_cast<DWORD>(lparam);
  UINT text = 0;
  if (word & kRestartNeeded) {
    text = kFileReplaceString;
  } else if (word & kFilesNotReplaced) {
    text = kInUseString;
  } else if (word & kOtherFailure) {
    text = kOtherErrorString;
  } else if (word & kSuccess) {
    // A success that left routes missing cannot be repaired from here; polling goes on.
    recovery_state_ = CheckRouterRoutes() == 1 ? kRecoveryNothingToDo : kRecoveryGivenUp;
    setup_process_.reset();
    Tell(m_hWnd, kRepairedString, MB_ICONEXCLAMATION);
    return 0;
  } else {
    return 0;
  }
  // State and handle are settled before the message is shown: a message box runs its own message
  // loop, and timer messages can arrive while it is open.
  recovery_state_ = kRecoveryGivenUp;
  setup_process_.reset();
  Tell(m_hWnd, text, MB_ICONEXCLAMATION);
  return 0;
}

}  // namespace statwin
