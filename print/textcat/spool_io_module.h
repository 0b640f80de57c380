// The binding of the spool transport library "pagepipe.DLL" that the
// job-queue program uses, also compiled into the string catalogue, which needs
// it only to learn a printer's driver name. The library is loaded from the
// system directory and its 29 entries are bound by ordinal.
#pragma once

#include <array>

#include "platform/records.h"

namespace textcat {

struct SplOpenOptions {
  DWORD version;
  DWORD kind;
};

class CSpoolIoModule {
 public:
  // The ordinals bound, in the order of the entry table.
  static constexpr std::array<WORD, 29> kOrdinals = {1,   2,   3,   4,   5,   6,   7,   8,   9,   10,
                                                     11,  12,  13,  14,  101, 102, 103, 104, 105, 106,
                                                     201, 202, 203, 204, 205, 206, 207, 301, 302};

  CSpoolIoModule();
  ~CSpoolIoModule();
  CSpoolIoModule(const CSpoolIoModule&) = delete;
  CSpoolIoModule& operator=(const CSpoolIoModule&) = delete;

  // NULL when the library did not load; callers test it before calling through.
  HMODULE module() const { return module_; }
  void Release();

  BOOL OpenPrinter(LPSTR printer_name, HANDLE* printer, PRINTER_DEFAULTSA* defaults, SplOpenOptions* options);
  BOOL ClosePrinter(HANDLE printer);
  BOOL GetPrinter(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed);

 private:
  FARPROC entry(WORD ordinal) const;

  HMODULE module_ = nullptr;
  std::array<FARPROC, kOrdinals.size()> entries_{};
};

}  // namespace textcat
