// The two places optrefresh keeps things: the printer's driver data (the
// configuration record and its flag) and the run markers in HKCU.
#pragma once

#include <string>

#include "registry/reg_opr.h"

namespace optrefresh {

constexpr const char* kConfigValue = "QNCNF2Data";
constexpr const char* kFlagValue = "QNCNF2Flag";
constexpr DWORD kShortRecordSize = 48;

class CPrinterDriverDataReg : public CRegOpr {
 public:
  ~CPrinterDriverDataReg() override = default;
  // "System\CurrentControlSet\Control\Print\Printers\<printer>\PrinterDriverData" under HKLM.
  static std::string KeyPath(LPCSTR printer);
  BOOL ReadConfig(void* record, DWORD* size, LPCSTR printer);
  BOOL WriteConfig(const void* record, DWORD size, LPCSTR printer);
  BOOL WriteFlag(DWORD value, LPCSTR printer);
  BOOL DriverDataKeyExists(LPCSTR printer);
  BOOL CreateDriverDataKey(LPCSTR printer);
};

class CRunMarkerReg : public CRegOpr {
 public:
  ~CRunMarkerReg() override = default;
  // "Software\QUARN\CQNCNF2\RUN\<printer>" under HKCU.
  static std::string MarkerPath(LPCSTR printer);
  BOOL ReadThreadId(DWORD* thread_id, LPCSTR printer);
  BOOL WriteThreadId(DWORD thread_id, LPCSTR printer);
  BOOL MarkerExists(LPCSTR printer);
  BOOL CreateMarker(LPCSTR printer);
  BOOL DeleteMarker(LPCSTR printer);
  BOOL DeleteAllMarkers();
};

}  // namespace optrefresh
