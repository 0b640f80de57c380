// The spool transport calls that page-data readers, port writers and port
// classification make. The program binds the transport library, one binding
// per reader or writer; tests give scripted transports that write short,
// fail, or count what the printer took.
#pragma once

#include <functional>
#include <memory>

#include "pagepipe/pagepipe.h"

namespace jobkeep {

class SpoolIo {
 public:
  virtual ~SpoolIo() = default;
  virtual BOOL SplOpenPrinter(LPSTR name, HANDLE* handle, PRINTER_DEFAULTSA* defaults, SplOpenOptions* options) = 0;
  virtual BOOL SplClosePrinter(HANDLE handle) = 0;
  virtual DWORD SplStartDocPrinter(HANDLE handle, DWORD level, LPBYTE doc_info) = 0;
  virtual BOOL SplEndDocPrinter(HANDLE handle) = 0;
  virtual BOOL SplWritePrinter(HANDLE handle, LPVOID data, DWORD length, LPDWORD written) = 0;
  virtual BOOL SplSetJob(HANDLE handle, DWORD job_id, DWORD level, LPBYTE job_info, DWORD command) = 0;
  virtual BOOL SplGetJob(HANDLE handle, DWORD job_id, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) = 0;
  virtual BOOL SplGetPrinter(HANDLE handle, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) = 0;
  virtual BOOL SplEnumPorts(LPSTR server, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                            LPDWORD returned) = 0;
  virtual BOOL SplOpenPrintingData(LPCSTR name, HANDLE* handle) = 0;
  virtual BOOL SplClosePrintingData(HANDLE handle) = 0;
  virtual BOOL SplReadPrintingData(HANDLE handle, LPVOID buffer, DWORD size, LPDWORD read) = 0;
  virtual BOOL SplSkipPrintingData(HANDLE handle, DWORD count, LPDWORD skipped) = 0;
  // Bytes that can be read now without waiting.
  virtual DWORD SplGetSizePrintingData(HANDLE handle) = 0;
};

// A binding of its own of the spool transport library ("pagepipe.DLL"). When
// the library cannot be loaded every call fails with ERROR_MOD_NOT_FOUND.
std::unique_ptr<SpoolIo> BindSpoolIo();

// Where readers and writers take their binding from.
using SpoolIoSource = std::function<std::unique_ptr<SpoolIo>()>;
SpoolIoSource LibrarySpoolIoSource();

}  // namespace jobkeep
