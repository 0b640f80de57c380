// The library's one export, by name and ordinal 1.
#include "platform/exports.h"
#include "setup/linkinstall_app.h"
#include "setup/package_phases.h"

namespace linkinstall {
namespace {
CLinkinstallApp the_app;
}  // namespace

CLinkinstallApp& LinkinstallApp() { return the_app; }

}  // namespace linkinstall

extern "C" int KLAPISetup(const char* switches, DWORD* reserved, DWORD* resultWord) {
  // The phases are built anew for each call and last until RunSetup returns, while the application
  // object is the module's single static one and stays the same from call to call.
  linkinstall::PackagePhases phases(linkinstall::MonswapBesideModule("linkinstall.dll"));
  return linkinstall::LinkinstallApp().RunSetup(switches, reserved, resultWord, phases);
}

PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(1, KLAPISetup));
