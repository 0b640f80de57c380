// The status programs' name for the shared kernel-handle holder.
#pragma once

#include "common/handles/owned_handle.h"

namespace status {

using handles::OwnedHandle;

}  // namespace status
