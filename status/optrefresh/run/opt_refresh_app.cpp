#include "run/opt_refresh_app.h"

#include <array>

#include "platform/modules.h"
#include "platform/ui/user.h"
#include "registry/printer_registry.h"
#include "run/printer_claim.h"

namespace optrefresh {
namespace {

using Record = std::array<BYTE, kShortRecordSize>;

BOOL CALLBACK bring_forward(HWND window, LPARAM) {
  SetForegroundWindow(window);
  return TRUE;
}

}  // namespace

COptRefreshApp::COptRefreshApp() : CWinApp("optrefresh") {}

BOOL COptRefreshApp::InitInstance() {
  counter_ = std::make_unique<InstanceCounter>();
  CRunMarkerReg markers;
  if (counter_->Increment() == 0) markers.DeleteAllMarkers();  // left by runs that ended abnormally

  ParseCommandLine(m_cmdInfo);
  if (!m_cmdInfo.Validate()) return FALSE;

  ClaimResult claim = ClaimPrinter(markers, m_cmdInfo.Printer());
  if (!claim.claimed) {
    EnumThreadWindows(claim.holder_thread, bring_forward, 0);
    m_bOtherInstance = 1;
    return FALSE;
  }
  past_instance_check_ = true;
  RefreshRecord();
  return FALSE;
}

void COptRefreshApp::RefreshRecord() {
  Record previous{}, fresh{};
  CPrinterDriverDataReg driver_data;
  LPCSTR printer = m_cmdInfo.Printer();
  if (m_cmdInfo.m_nD == 1) {
    DWORD size = kShortRecordSize;
    if (!driver_data.DriverDataKeyExists(printer) || !driver_data.ReadConfig(previous.data(), &size, printer)) return;
  }

  int result = 0;
  if (HMODULE library = LoadLibraryA(m_cmdInfo.m_strValue[COptRefreshCommandLine::kLibrary])) {
    auto entry = platform::EntryAs<QNOpenPrinterInfFunction>(GetProcAddress(library, "QNOpenPrinterInf"));
    if (entry) {
      result = entry(printer, m_cmdInfo.m_strValue[COptRefreshCommandLine::kM],
                     m_cmdInfo.m_strValue[COptRefreshCommandLine::kO], previous.data(), fresh.data(),
                     m_cmdInfo.m_nD, m_cmdInfo.m_nF);
    }
    FreeLibrary(library);
  }
  if (result != 0) {
    if (!driver_data.DriverDataKeyExists(printer)) driver_data.CreateDriverDataKey(printer);
    driver_data.WriteConfig(fresh.data(), kShortRecordSize, printer);
  }
  driver_data.WriteFlag(0, printer);
}

int COptRefreshApp::ExitInstance() {
  CRunMarkerReg markers;
  if (past_instance_check_) markers.DeleteMarker(m_cmdInfo.Printer());
  if (counter_) {
    if (counter_->Current() == 0) markers.DeleteAllMarkers();  // the only instance
    counter_->Decrement();
  }
  return CWinApp::ExitInstance();
}

}  // namespace optrefresh
