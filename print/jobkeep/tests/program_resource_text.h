// A string of the program's resources (the test and benchmark programs carry
// them as their own), as the queue's rows load their texts; empty when the
// string is missing.
#pragma once

#include <string>

#include "platform/modules.h"
#include "platform/resources.h"

namespace jobkeep::testing {

inline std::string ProgramResourceText(UINT id) {
  char text[256];
  const int length = LoadStringA(GetModuleHandleA(nullptr), id, text, sizeof text);
  return std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

}  // namespace jobkeep::testing
