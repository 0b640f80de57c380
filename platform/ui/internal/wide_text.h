// Internal to the window system: UTF-16 texts of resource templates in the
// root's ANSI code page.
#pragma once

#include <cstddef>
#include <string>

#include "platform/win_types.h"

namespace platform::ui {

// The UTF-16 units (little-endian bytes, count units) in the code page (1252
// or 932); a character the code page lacks becomes '?'.
std::string WideBytesToAnsi(const unsigned char* bytes, std::size_t count, UINT code_page);

}  // namespace platform::ui
