// A library built on the framework (built twice, as fwfirst.so and
// fwsecond.so): its application object reports InitInstance and
// ExitInstance to the host program's export at ordinal 100, and its entries
// answer from this module's framework state.
#include "platform/exports.h"
#include "platform/framework/app.h"
#include "platform/framework/module_state.h"
#include "platform/modules.h"

namespace {

using HostEvent = void (*)(LPCSTR library, LPCSTR event);

void Report(LPCSTR event) {
  auto sink = platform::EntryAs<HostEvent>(GetProcAddress(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(100)));
  if (sink) sink(LIBRARY_NAME, event);
}

class CLibraryApp : public CWinApp {
 public:
  CLibraryApp() : CWinApp(LIBRARY_NAME) {}
  BOOL InitInstance() override {
    Report("InitInstance");
    return TRUE;
  }
  int ExitInstance() override {
    Report("ExitInstance");
    return CWinApp::ExitInstance();
  }
};

CLibraryApp the_app;

// String 1 of the current resource module.
LPCSTR FwResourceText() {
  static CString text;
  text.LoadString(1);
  return text;
}

HINSTANCE FwResourceHandle() { return AfxGetResourceHandle(); }
HINSTANCE FwInstanceHandle() { return AfxGetInstanceHandle(); }
LPCSTR FwAppName() { return AfxGetApp() ? AfxGetApp()->m_pszAppName : ""; }
void FwSetResourceHandle(HINSTANCE module) { AfxSetResourceHandle(module); }

}  // namespace

PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(1, FwResourceText), PLATFORM_EXPORT(2, FwResourceHandle),
                      PLATFORM_EXPORT(3, FwInstanceHandle), PLATFORM_EXPORT(4, FwAppName),
                      PLATFORM_EXPORT(5, FwSetResourceHandle));
PLATFORM_DLL_MAIN(AfxDllMain)
