// The entries of the status-window dispatcher library ("vigilhub.DLL") as
// the status programs bind them by name.
#pragma once

#include "platform/win_types.h"

namespace status {

// What the window entries give when vigilhub refused the request or only
// raised a window that was open already.
inline constexpr int kPopupRefused = 2;

using PrnPopupProc = int (*)(LPCSTR printer, LPCSTR port, LPCSTR model);
using PrnPopupProgressProc = int (*)(LPCSTR printer, LPCSTR port, LPCSTR model, int job);
using IvgSetEnvProc = int (*)(LPCSTR printer, LPCSTR port, LPCSTR model);
using IvgAllCloseProc = int (*)();
using IvgIconRestartProc = void (*)();
using IvgPrnCloseProc = int (*)(LPCSTR printer, LPCSTR port);

}  // namespace status
