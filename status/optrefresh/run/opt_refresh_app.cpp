/*
 * Takes one refresh from command line to exit status. InitInstance counts the instance, checks the
 * arguments and claims the printer by its marker; RefreshRecord then has the library fill a
 * 48-byte record and stores it. ExitInstance must follow even a refused run, because it gives the
 * count back. It removes the printer's marker only when past_instance_check_ is set, as otherwise
 * the marker may belong to another instance.
 */
#include "run/opt_refresh_app.h"

#include <array>
#include <string>

#include "common/toolsupport/messages.h"
#include "platform/last_error.h"
#include "platform/modules.h"
#include "platform/ui/user.h"
#include "registry/printer_registry.h"
#include "run/printer_claim.h"
#include "status/common/shell_note.h"

namespace optrefresh {
namespace {

using Record = std::array<BYTE, kShortRecordSize>;

constexpr const char* kProgram = "optrefresh";

// TRUE keeps the enumeration going, so each window of the holding thread is brought forward in
// turn.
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
  if (!m_cmdInfo.Validate()) {
    status::TellShell(kProgram, "each of /P PRINTER /M M /O O /L LIBRARY /F F /D 0|1 needs a value, and D is 0 or 1:"
                                " nothing done (usage: optrefresh /P PRINTER /M M /O O /L LIBRARY /F F /D 0|1)");
    exit_status_ = 1;
    return FALSE;
  }

  ClaimResult claim = ClaimPrinter(markers, m_cmdInfo.Printer());
  if (!claim.claimed) {
    EnumThreadWindows(claim.holder_thread, bring_forward, 0);
    m_bOtherInstance = 1;
    status::TellShell(kProgram, std::string("another optrefresh works on '") + static_cast<LPCSTR>(m_cmdInfo.Printer()) +
                                    "' (its marker under HKCU\\Software\\QUARN\\CQNCNF2\\RUN): nothing written");
    exit_status_ = 1;
    return FALSE;
  }
  past_instance_check_ = true;
  if (!RefreshRecord()) exit_status_ = 1;
  // FALSE after a successful run too: the work is done and no message loop should start. Only
  // exit_status_ tells success from failure.
  return FALSE;
}

bool COptRefreshApp::RefreshRecord() {
  // The zeros matter: with D 0 the library is given 48 zero bytes as the previous record. With D 1
  // an absent value leaves them all, and a stored value of 20 bytes leaves the last 28.
  Record previous{}, fresh{};
  CPrinterDriverDataReg driver_data;
  LPCSTR printer = m_cmdInfo.Printer();
  if (m_cmdInfo.m_nD == 1) {
    DWORD size = kShortRecordSize;
    if (!driver_data.DriverDataKeyExists(printer)) {
      status::TellShell(kProgram, std::string("'") + printer + "' has no driver data (is it a printer of this machine?):"
                                                               " nothing written");
      return false;
    }
    if (!driver_data.ReadConfig(previous.data(), &size, printer)) {
      status::TellShell(kProgram, std::string("cannot read the QNCNF2Data of '") + printer + "': nothing written");
      return false;
    }
  }

  int result = 0;
  std::string why;
  LPCSTR library_name = m_cmdInfo.m_strValue[COptRefreshCommandLine::kLibrary];
  if (HMODULE library = LoadLibraryA(library_name)) {
    auto entry = platform::EntryAs<QNOpenPrinterInfFunction>(GetProcAddress(library, "QNOpenPrinterInf"));
    if (entry) {
      result = entry(printer, m_cmdInfo.m_strValue[COptRefreshCommandLine::kM],
                     m_cmdInfo.m_strValue[COptRefreshCommandLine::kO], previous.data(), fresh.data(),
                     m_cmdInfo.m_nD, m_cmdInfo.m_nF);
      if (result == 0) why = std::string("the printer-information library found no options for '") + printer + "'";
    } else {
      why = std::string("the printer-information library '") + library_name + "' has no QNOpenPrinterInf";
    }
    // Both records belong to this function, so fresh stays valid after the library is unloaded.
    FreeLibrary(library);
  } else {
    why = std::string("cannot load the printer-information library '") + library_name +
          "': " + platform::LastModuleLoadError();
  }
  bool stored = false;
  if (result != 0) {
    // WriteConfig cannot create the key, so a missing one is created first, and a failed creation
    // skips the write. With D 1 the key was already required above; with D 0 this may be its first
    // use.
    stored = (driver_data.DriverDataKeyExists(printer) || driver_data.CreateDriverDataKey(printer)) &&
             driver_data.WriteConfig(fresh.data(), kShortRecordSize, printer);
    if (!stored)
      status::TellShell(kProgram, std::string("cannot store the QNCNF2Data of '") + printer + "' in the registry: " +
                                      toolsupport::ErrorWords(GetLastError()) + ": nothing written");
  }
  driver_data.WriteFlag(0, printer);  // nothing reads the flag: a failed write of it fails no run
  if (result == 0) status::TellShell(kProgram, why + " (result 0): QNCNF2Data unchanged");
  return stored;
}

int COptRefreshApp::ExitInstance() {
  CRunMarkerReg markers;
  if (past_instance_check_) markers.DeleteMarker(m_cmdInfo.Printer());
  if (counter_) {
    // Must come before Decrement. With two instances the count is 1, so the other's marker is left
    // alone; the last one sees 0 here and then brings the count to -1.
    if (counter_->Current() == 0) markers.DeleteAllMarkers();  // the only instance
    counter_->Decrement();
  }
  const int code = CWinApp::ExitInstance();
  // A failed run's 1 takes precedence over whatever code the framework returns.
  return exit_status_ != 0 ? exit_status_ : code;
}

}  // namespace optrefresh
