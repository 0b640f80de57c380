// What the resource and version services need of the module loader.
#pragma once

#include "platform/internal/resource_table.h"

namespace platform::internal {

// The resource table of a loaded module (NULL: the program); nullptr with the
// last error set: ERROR_INVALID_HANDLE for a handle that is not loaded,
// ERROR_RESOURCE_DATA_NOT_FOUND for a module without resources. The table
// lives as long as the module stays loaded.
const ResourceTable* ModuleResources(HMODULE module);

}  // namespace platform::internal
