// inkwizard: the ink-cartridge replacement wizard, exported by name (ordinal 2).
#pragma once

#include "platform/win_types.h"

namespace inkwizard {

// Results of InkReplaceWindow.
constexpr WORD kResultFinished = 0;
constexpr WORD kResultCancelled = 1;
constexpr WORD kResultAlreadyRunning = 2;
constexpr WORD kResultNoPrinter = 6;
constexpr WORD kResultOutOfMemory = 7;
constexpr WORD kResultNoResources = 9;

using InkReplaceWindowFunction = WORD (*)(LPCSTR printer, LPCSTR driver, LPCSTR port, LONG value, WORD selector);

}  // namespace inkwizard

extern "C" WORD InkReplaceWindow(LPCSTR printer, LPCSTR driver, LPCSTR port, LONG value, WORD selector);
