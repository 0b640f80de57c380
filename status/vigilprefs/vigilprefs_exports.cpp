// The export table of vigilprefs.
#include <string>

#include "platform/exports.h"
#include "platform/framework/gdi.h"
#include "platform/framework/menu.h"
#include "prefs/monitoring_prefs_dlg.h"
#include "prefs/prefs_app.h"
#include "prefs/tray_autostart.h"
#include "status/common/profile.h"
#include "vigilprefs.h"

namespace {

std::string Text(const char* text) { return text != nullptr ? text : ""; }

// The dialog runs on the caller's thread: the framework's temporary wrappers
// it made there are freed once it is done, so a caller that opens the
// preferences again and again keeps none behind.
struct TemporaryWrappersRelease {
  ~TemporaryWrappersRelease() {
    CWnd::DeleteTempMap();
    CDC::DeleteTempMap();
    CGdiObject::DeleteTempMap();
    CMenu::DeleteTempMap();
  }
};

// Naming the application object keeps it in the module, where the
// framework's attach finds it.
[[maybe_unused]] const vigilprefs::CVigilPrefsApp& g_application = vigilprefs::VigilPrefsApp();

}  // namespace

extern "C" {

int InkvigilSetting(const char* printer, const char* model, const char* port, const char* resource_library,
                    const char* status_library) {
  const vigilprefs::TrayPrinter target{Text(printer), Text(port), Text(model)};
  // The model's driver key turns the file names of the profiles into paths.
  status::ClearCommonKey();
  status::SetCommonKey(nullptr, target.model.c_str());
  INT_PTR result = 0;
  bool icon_enabled = false;
  {
    const TemporaryWrappersRelease release;
    vigilprefs::CMonitoringPrefsDlg dialog(resource_library, target.model.c_str());
    if (!dialog.IsReady()) return -1;
    std::string driver;
    status::GetDriverName(target.model.c_str(), driver);
    dialog.SetPrinter(target.printer, target.port, Text(status_library), driver);
    result = dialog.DoModal();
    icon_enabled = dialog.IsTrayIconEnabled() != FALSE;
  }
  if (result == IDCANCEL) return 1;
  if (result != IDOK) return -3;
  vigilprefs::UpdateTrayAutostart(target, icon_enabled);
  vigilprefs::StartTrayVigilFor(target, icon_enabled);
  return 0;
}

}  // extern "C"

PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(1, InkvigilSetting));
