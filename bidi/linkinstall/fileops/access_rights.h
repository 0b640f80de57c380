// Granting an account access to an installed file or folder.
#pragma once

#include <memory>
#include <string>

#include "platform/security/sids.h"
#include "platform/win_types.h"

namespace linkinstall {

class SetupLog;

// Everyone's identifier (S-1-1-0), allocated; the caller frees it with
// FreeEveryoneSid.
BOOL MakeEveryoneSid(PSID& sid, SetupLog& log);
void FreeEveryoneSid(PSID sid);

// Puts an access-allowed entry for the identifier in front of the path's
// DACL. Nothing changes when the path has no DACL, or when an entry for the
// identifier already allows enough: all of 0x1F0000 for GENERIC_ALL, every
// bit asked for otherwise.
BOOL AddAccessRights(const std::string& path, DWORD mask, PSID sid, SetupLog& log);

}  // namespace linkinstall
