/*
 * Turns a printer name into a registry path and hands each operation to CRegOpr with the right
 * root: driver data lies under HKLM, run markers under HKCU. The writes open an existing key and
 * never create one, so CreateDriverDataKey or CreateMarker has to succeed before WriteConfig,
 * WriteFlag or WriteThreadId can.
 */
#include "registry/printer_registry.h"

namespace optrefresh {
namespace {

constexpr const char* kPrintersKey = "System\\CurrentControlSet\\Control\\Print\\Printers";
constexpr const char* kMarkerRoot = "Software\\QUARN\\CQNCNF2";
// Must stay kMarkerRoot plus "\RUN": DeleteAllMarkers deletes "RUN" under kMarkerRoot, while
// single markers are reached through this path.
constexpr const char* kRunKey = "Software\\QUARN\\CQNCNF2\\RUN";

}  // namespace

// The name goes in as it is and must not be null, since it is appended to a std::string.
std::string CPrinterDriverDataReg::KeyPath(LPCSTR printer) {
  return std::string(kPrintersKey) + "\\" + printer + "\\" + "PrinterDriverData";
}

BOOL CPrinterDriverDataReg::ReadConfig(void* record, DWORD* size, LPCSTR printer) {
  return QueryBinary(record, kConfigValue, size, HKEY_LOCAL_MACHINE, KeyPath(printer).c_str());
}

BOOL CPrinterDriverDataReg::WriteConfig(const void* record, DWORD size, LPCSTR printer) {
  return SetBinary(record, kConfigValue, size, HKEY_LOCAL_MACHINE, KeyPath(printer).c_str());
}

BOOL CPrinterDriverDataReg::WriteFlag(DWORD value, LPCSTR printer) {
  return SetDword(value, kFlagValue, HKEY_LOCAL_MACHINE, KeyPath(printer).c_str(), REG_DWORD);
}

BOOL CPrinterDriverDataReg::DriverDataKeyExists(LPCSTR printer) {
  return KeyExists(HKEY_LOCAL_MACHINE, KeyPath(printer).c_str());
}

BOOL CPrinterDriverDataReg::CreateDriverDataKey(LPCSTR printer) {
  return CreateKey(HKEY_LOCAL_MACHINE, KeyPath(printer).c_str(), nullptr);
}

std::string CRunMarkerReg::MarkerPath(LPCSTR printer) { return std::string(kRunKey) + "\\" + printer; }

BOOL CRunMarkerReg::ReadThreadId(DWORD* thread_id, LPCSTR printer) {
  return QueryDword(thread_id, "ThreadID", HKEY_CURRENT_USER, MarkerPath(printer).c_str());
}

BOOL CRunMarkerReg::WriteThreadId(DWORD thread_id, LPCSTR printer) {
  return SetDword(thread_id, "ThreadID", HKEY_CURRENT_USER, MarkerPath(printer).c_str(), REG_DWORD);
}

BOOL CRunMarkerReg::MarkerExists(LPCSTR printer) { return KeyExists(HKEY_CURRENT_USER, MarkerPath(printer).c_str()); }

BOOL CRunMarkerReg::CreateMarker(LPCSTR printer) {
  return CreateKey(HKEY_CURRENT_USER, MarkerPath(printer).c_str(), nullptr);
}

// TRUE says only that the RUN key opened; whether the marker was there or went away is not
// reported.
BOOL CRunMarkerReg::DeleteMarker(LPCSTR printer) { return DeleteSubKey(printer, HKEY_CURRENT_USER, kRunKey); }

BOOL CRunMarkerReg::DeleteAllMarkers() { return DeleteSubKey("RUN", HKEY_CURRENT_USER, kMarkerRoot); }

}  // namespace optrefresh
