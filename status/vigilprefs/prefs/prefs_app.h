// CVigilPrefsApp: the library's application object; it keeps no state.
#pragma once

#include "platform/framework/app.h"

namespace vigilprefs {

class CVigilPrefsApp : public CWinApp {};

// The application object of this module.
CVigilPrefsApp& VigilPrefsApp();

}  // namespace vigilprefs
