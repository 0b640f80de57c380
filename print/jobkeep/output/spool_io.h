// Where page-data readers, port writers and port classification take their
// spool transport from: each makes its own binding of the transport library
// (CSpoolIoModule); tests give scripted transports that derive from it and
// write short, fail, or count what the printer took.
#pragma once

#include <functional>
#include <memory>

#include "bindings/spool_io_module.h"

namespace jobkeep {

// A binding of its own of the spool transport library ("pagepipe.DLL"). When
// the library cannot be loaded every call fails with ERROR_MOD_NOT_FOUND.
std::unique_ptr<CSpoolIoModule> BindSpoolIo();

using SpoolIoSource = std::function<std::unique_ptr<CSpoolIoModule>()>;
SpoolIoSource LibrarySpoolIoSource();

}  // namespace jobkeep
