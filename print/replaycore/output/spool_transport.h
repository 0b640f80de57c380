// The spool transport calls a print document's output makes. The engine uses
// the spool transport library's; tests give their own to write short or fail.
#pragma once

#include "pagepipe.h"

namespace replaycore {

class SpoolTransport {
 public:
  virtual ~SpoolTransport() = default;
  virtual BOOL OpenPrinter(LPSTR name, HANDLE* handle, SplOpenOptions* options) = 0;
  virtual DWORD StartDocPrinter(HANDLE handle, DWORD level, LPBYTE doc_info) = 0;
  virtual BOOL WritePrinter(HANDLE handle, LPVOID data, DWORD count, LPDWORD written) = 0;
  virtual BOOL EndDocPrinter(HANDLE handle) = 0;
  virtual BOOL ClosePrinter(HANDLE handle) = 0;
};

// The spool transport library's calls; SplError is raised by the callers when
// the library cannot be loaded (every call then fails).
SpoolTransport& LibrarySpoolTransport();

}  // namespace replaycore
