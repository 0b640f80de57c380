#include "peekview.h"

#include "app/preview_app.h"
#include "frame/main_frame.h"
#include "platform/exports.h"
#include "platform/framework/gdi.h"
#include "platform/framework/menu.h"

namespace peekview {

namespace {
CPreviewApp the_app;
}  // namespace

CPreviewApp& PreviewApp() { return the_app; }

}  // namespace peekview

extern "C" {

int GetDLLVersion() { return 105; }

HWND InitPreview(void* context, PREVIEWCALLBACKS* table, DWORD flags) {
  using namespace peekview;
  CPreviewApp& app = PreviewApp();
  app.Start(context, table, flags);
  auto* frame = new CMainFrame;
  if (frame->m_hWnd == nullptr) return nullptr;  // a failed creation deleted the frame
  app.frame = frame;
  frame->ShowWindow(SW_SHOWNORMAL);
  frame->DisableViewButtons();
  frame->UpdateWindow();
  return frame->m_hWnd;
}

void StartPreview() {
  using namespace peekview;
  CMainFrame* frame = PreviewApp().frame;
  if (frame == nullptr) return;
  frame->RunPreview();
  // The frame deletes itself with its window.
  if (frame->m_hWnd != nullptr) frame->DestroyWindow();
  PreviewApp().frame = nullptr;
  // The host's thread is no framework thread: nobody else frees the wrappers
  // that handles were given on it.
  CWnd::DeleteTempMap();
  CDC::DeleteTempMap();
  CGdiObject::DeleteTempMap();
  CMenu::DeleteTempMap();
}

}  // extern "C"

PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(1, GetDLLVersion), PLATFORM_EXPORT(2, InitPreview),
                      PLATFORM_EXPORT(3, StartPreview));
PLATFORM_DLL_MAIN(AfxDllMain)
