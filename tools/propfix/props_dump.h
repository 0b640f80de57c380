// A readable dump of a print-properties handle: the device mode's fields and
// every replay option, one "name value" line each.
#pragma once

#include <string>

#include "platform/win_types.h"

namespace propfix {

std::string DumpPrintProperties(HGLOBAL handle);

}  // namespace propfix
