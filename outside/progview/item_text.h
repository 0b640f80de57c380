// Progress items in words, as the progress program logs and prints them.
#pragma once

#include <string>
#include <vector>

#include "platform/win_types.h"

namespace progview {

// "\"Report\"" for item 1, "0x11" for item 101, "250 1000" for the pairs,
// "7 1 9" for the paper words, plain numbers for DWORD items, hex bytes else.
std::string ItemText(DWORD item, const std::vector<BYTE>& bytes);

}  // namespace progview
