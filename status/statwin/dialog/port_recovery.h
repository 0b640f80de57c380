// Port recovery's checks of the machine, apart from the window.
#pragma once

#include "platform/win_types.h"

namespace statwin {

// Shows the installer's messages (IVGCommon "RST_FREPLACE", "ERR_KLAPIINUSE",
// "ERR_OTHERS" at 1) in that order; 1 when the key was read and none applied.
int ShowInstallErrors(HWND owner);
// 1 when the request router's routes include those beginning "LPT",
// "iplink" and "IPX", or when the router's key does not exist.
int CheckRouterRoutes();
// 1 when the caller's token is in the built-in Administrators group.
int IsUserAdmin();

}  // namespace statwin
