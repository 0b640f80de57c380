// A string of the current language library, empty when it is missing.
#pragma once

#include <string>

#include "platform/framework/module_state.h"
#include "platform/resources.h"

namespace statwin {

inline std::string ResourceText(UINT id) {
  char text[1024] = {};
  const int length = LoadStringA(AfxGetResourceHandle(), id, text, sizeof text);
  return length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace statwin
