// The installer's name for the shared kernel-handle holder.
#pragma once

#include "common/handles/owned_handle.h"

namespace linkinstall {

using handles::OwnedHandle;

}  // namespace linkinstall
