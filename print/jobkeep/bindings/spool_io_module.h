// CSpoolIoModule: the spool transport ("pagepipe.DLL"), bound by ordinal.
// Each page-data reader, port writer and some other users make their own
// binding; the loader's reference count keeps the library loaded once.
#pragma once

#include "bindings/ordinal_library.h"
#include "pagepipe/pagepipe.h"

namespace jobkeep {

class CSpoolIoModule {
 public:
  CSpoolIoModule();
  virtual ~CSpoolIoModule() = default;
  CSpoolIoModule(const CSpoolIoModule&) = delete;
  CSpoolIoModule& operator=(const CSpoolIoModule&) = delete;

  bool loaded() const { return library_.loaded(); }

  // Each wrapper passes its arguments through; a missing library gives 0.
  virtual BOOL SplOpenPrinter(LPSTR printer_name, HANDLE* handle, PRINTER_DEFAULTSA* defaults,
                              SplOpenOptions* options);
  virtual BOOL SplClosePrinter(HANDLE handle);
  virtual DWORD SplStartDocPrinter(HANDLE handle, DWORD level, LPBYTE doc_info);
  virtual BOOL SplEndDocPrinter(HANDLE handle);
  virtual BOOL SplWritePrinter(HANDLE handle, LPVOID data, DWORD length, LPDWORD written);
  virtual BOOL SplSetJob(HANDLE handle, DWORD job_id, DWORD level, LPBYTE job_info, DWORD command);
  virtual BOOL SplGetJob(HANDLE handle, DWORD job_id, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed);
  virtual BOOL SplGetPrinter(HANDLE handle, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed);
  virtual DWORD SplGetPrinterData(HANDLE handle, LPSTR value_name, LPDWORD type, LPBYTE buffer, DWORD size,
                                  LPDWORD needed);
  virtual DWORD SplSetPrinterData(HANDLE handle, LPSTR value_name, DWORD type, LPBYTE data, DWORD size);
  virtual BOOL SplEnumPorts(LPSTR server_name, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                            LPDWORD returned);
  virtual BOOL SplOpenPrintingData(LPCSTR name, HANDLE* handle);
  virtual BOOL SplClosePrintingData(HANDLE handle);
  virtual BOOL SplReadPrintingData(HANDLE handle, LPVOID buffer, DWORD size, LPDWORD read);
  virtual BOOL SplSkipPrintingData(HANDLE handle, DWORD count, LPDWORD skipped);
  // The bytes still to read.
  virtual DWORD SplGetSizePrintingData(HANDLE handle);
  virtual BOOL SplDeletePrintingData(LPCSTR name);
  virtual int SplKLInitialize();
  virtual int SplKLRelease();
  virtual DWORD SplWaitForSingleObject();
  virtual BOOL SplReleaseMutex();

 protected:
  // For test doubles that stand in for the transport.
  struct NoLibrary {};
  explicit CSpoolIoModule(NoLibrary) {}

 private:
  OrdinalLibrary library_;
};

}  // namespace jobkeep
