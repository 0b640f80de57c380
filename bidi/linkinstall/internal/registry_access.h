// The access of a key the installer opens or creates: reading, setting
// values and creating subkeys.
#pragma once

#include "platform/registry.h"

namespace linkinstall {
constexpr REGSAM kOpenOrCreateAccess = KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
}  // namespace linkinstall
