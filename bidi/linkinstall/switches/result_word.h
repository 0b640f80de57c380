// The 32-bit result word that the installer stores and posts to its caller.
#pragma once

#include "common/setupresult/result_bits.h"
#include "platform/win_types.h"
#include "setup/setup_state.h"

namespace linkinstall {

// What the component table found or left at the end of a run; all FALSE when
// the run stopped before the installed state was read.
struct InstalledComponents {
  BOOL ip = FALSE;
  BOOL ipx = FALSE;
  BOOL lpt = FALSE;
  BOOL share = FALSE;
  BOOL agent = FALSE;
  BOOL networkProvider = FALSE;
};

DWORD BuildResultWord(const ErrorFlags& errors, const InstalledComponents& installed);

}  // namespace linkinstall
