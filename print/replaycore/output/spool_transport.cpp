/*
 * Passes each spool call on to the function table that Pagepipe() returns, asked for anew every
 * time, and reports failure itself (FALSE or 0) when there is no table, so callers handle a
 * missing library like a refused call.
 */
#include "output/spool_transport.h"

#include "imports/library_imports.h"

namespace replaycore {
namespace {

class PagepipeTransport final : public SpoolTransport {
 public:
  BOOL OpenPrinter(LPSTR name, HANDLE* handle, SplOpenOptions* options) override {
    const PagepipeImports* p = Pagepipe();
    return p ? p->open_printer(name, handle, nullptr, options) : FALSE;
  }
  DWORD StartDocPrinter(HANDLE handle, DWORD level, LPBYTE doc_info) override {
    const PagepipeImports* p = Pagepipe();
    return p ? p->start_doc_printer(handle, level, doc_info) : 0;
  }
  BOOL WritePrinter(HANDLE handle, LPVOID data, DWORD count, LPDWORD written) override {
    const PagepipeImports* p = Pagepipe();
    return p ? p->write_printer(handle, data, count, written) : FALSE;
  }
  BOOL EndDocPrinter(HANDLE handle) override {
    const PagepipeImports* p = Pagepipe();
    return p ? p->end_doc_printer(handle) : FALSE;
  }
  BOOL ClosePrinter(HANDLE handle) override {
    const PagepipeImports* p = Pagepipe();
    return p ? p->close_printer(handle) : FALSE;
  }
};

}  // namespace

// Built on first use and kept until the program exits, so the reference a SpoolerOutput stores
// stays valid.
SpoolTransport& LibrarySpoolTransport() {
  static PagepipeTransport transport;
  return transport;
}

}  // namespace replaycore
