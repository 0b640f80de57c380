// Whether the calling user is an administrator, and whether the installer
// must grant access rights on the files it places.
#pragma once

#include "platform/win_types.h"

namespace linkinstall {

class SetupLog;

// TRUE when the thread's (else the process's) token holds the built-in
// Administrators group, however many groups the token has.
BOOL IsUserAdmin();

// TRUE on NT 4.0 and later for an administrator.
BOOL NeedDACLCheck(int osCode, SetupLog& log);

}  // namespace linkinstall
