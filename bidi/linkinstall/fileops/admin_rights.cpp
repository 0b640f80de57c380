/*
 * Decides whether access rights have to be granted on installed files, from the system code and
 * the caller's group membership. NeedDACLCheck looks at the code first and asks IsUserAdmin only
 * for codes 3 and 4. IsUserAdmin compares the groups in the caller's token with the built-in
 * Administrators SID, and any failure on the way counts as not being an administrator.
 */
#include "fileops/admin_rights.h"

#include <vector>

#include "internal/owned_handle.h"
#include "logs/setup_log.h"
#include "platform/access_tokens.h"
#include "platform/errors.h"
#include "platform/last_error.h"
#include "platform/processes.h"
#include "platform/security/security_records.h"
#include "platform/security/sids.h"
#include "platform/threads.h"

namespace linkinstall {

BOOL IsUserAdmin() {
  HANDLE raw = nullptr;
  // An impersonating thread has its own token, which takes precedence. Only ERROR_NO_TOKEN leads
  // to the process token; another error, such as denied access, ends with FALSE.
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &raw)) {
    if (GetLastError() != ERROR_NO_TOKEN) return FALSE;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return FALSE;
  }
  OwnedHandle token(raw);
  // The buffer is sized from the token, so a user in many groups is still
  // recognised.
  DWORD needed = 0;
  // This call is expected to fail; it only fills in the size. If it gives no size, needed stays 0
  // and the next check returns FALSE.
  GetTokenInformation(token.get(), TokenGroups, nullptr, 0, &needed);
  if (needed < sizeof(TOKEN_GROUPS)) return FALSE;
  std::vector<unsigned char> buffer(needed);
  if (!GetTokenInformation(token.get(), TokenGroups, buffer.data(), needed, &needed)) return FALSE;
  token.reset();
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
  SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!AllocateAndInitializeSid(&nt_authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0,
                                0, 0, &administrators)) {
    return FALSE;
  }
  BOOL found = FALSE;
  for (DWORD index = 0; index < groups->GroupCount && !found; ++index) {
    found = EqualSid(groups->Groups[index].Sid, administrators);
  }
  FreeSid(administrators);
  return found;
}

BOOL NeedDACLCheck(int osCode, SetupLog& log) {
  if (osCode >= 0 && osCode <= 2) {
    log.Write("NeedDACLCheck: Not necessary.");
    return FALSE;
  }
  if (osCode == 3 || osCode == 4) {
    if (IsUserAdmin()) {
      log.Write("NeedDACLCheck: Necessary.");
      return TRUE;
    }
    log.Write("NeedDACLCheck: Not necessary. Not admin.");
    return FALSE;
  }
  // Negative codes and those from 5 up end here, so no rights are granted for them.
  log.Write("NeedDACLCheck: Not necessary. Unknown OS.");
  return FALSE;
}

}  // namespace linkinstall
