// The export table of vigilhub.
#include "hub/hub_app.h"
#include "hub/hub_resources.h"
#include "hub/icon_restart.h"
#include "hub/popup_dispatcher.h"
#include "platform/exports.h"
#include "status/common/window_table.h"
#include "vigilhub.h"

namespace {

// The four window exports end here and differ just in the window type and job they pass; the
// result of Open goes back to the caller unchanged. Both objects live for one call, so this
// function keeps nothing between calls.
int OpenWindow(const char* printer, const char* port, const char* model, int type, int job) {
  // Must stay above the dispatcher: locals are destroyed in reverse order, so the resources built
  // from the model outlast both Open and the dispatcher.
  vigilhub::HubResources resources(model);
  vigilhub::PopupDispatcher dispatcher;
  return dispatcher.Open(printer, port, model, type, job);
}

}  // namespace

extern "C" {

int PrnPopupSimple(const char* printer, const char* port, const char* model) {
  return OpenWindow(printer, port, model, vigilhub::kSimpleWindow, 0);
}

int PrnPopupDetail(const char* printer, const char* port, const char* model) {
  return OpenWindow(printer, port, model, vigilhub::kDetailedWindow, 0);
}

int PrnPopupProgress(const char* printer, const char* port, const char* model, int job) {
  // The one window type that carries a job number; the other three pass 0.
  return OpenWindow(printer, port, model, vigilhub::kProgressWindow, job);
}

int IvgSetEnv(const char* printer, const char* port, const char* model) {
  return OpenWindow(printer, port, model, vigilhub::kPreferencesWindow, 0);
}

int IvgAllClose() {
  status::IvgMapCloseAll();
  return 0;
}

void IvgIconRestart() { vigilhub::RestartTrayIcons(); }

int IvgPrnClose(const char* printer, const char* port) {
  status::IvgMapClosePrinter(printer, port);
  return 0;
}

}  // extern "C"

// The numbers are the ordinals vigilhub.h lists. A program that imports by ordinal would reach a
// different function if two were swapped, so an existing number has to stay with its function.
PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(1, PrnPopupSimple), PLATFORM_EXPORT(2, PrnPopupDetail),
                      PLATFORM_EXPORT(3, PrnPopupProgress), PLATFORM_EXPORT(4, IvgSetEnv),
                      PLATFORM_EXPORT(5, IvgAllClose), PLATFORM_EXPORT(6, IvgIconRestart),
                      PLATFORM_EXPORT(7, IvgPrnClose));

namespace {

// Naming the application object keeps it in the module, where the
// framework's attach finds it.
BOOL VigilHubMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  vigilhub::VigilHubApp();
  return AfxDllMain(module, reason, reserved);
}

}  // namespace

PLATFORM_DLL_MAIN(VigilHubMain)
