/*
 * Binds the library's two entry points while the thread is still suspended, then runs the whole
 * preview inside InitInstance.
 */
#include "preview/preview_proc.h"

#include "platform/modules.h"
#include "preview/preview_bridge.h"

namespace jobkeep {

IMPLEMENT_DYNCREATE(CPreviewProc, CWinThread)

bool CPreviewProc::Setup(HMODULE library, CPreviewBridge* bridge, DWORD flags, int version) {
  bridge_ = bridge;
  table_ = bridge->table();
  flags_ = flags;
  version_ = version;
  FARPROC init = GetProcAddress(library, "InitPreview");
  FARPROC start = GetProcAddress(library, "StartPreview");
  if (init == nullptr || start == nullptr) return false;
  init_ = platform::EntryAs<PreviewInitFunction>(init);
  init103_ = platform::EntryAs<PreviewInitFunction103>(init);
  start_ = platform::EntryAs<PreviewStartFunction>(start);
  return true;
}

BOOL CPreviewProc::InitInstance() {
  // Still unset when Setup failed; the thread then ends here without touching the library.
  if (start_ == nullptr) return FALSE;
  const HWND frame = version_ == kPreviewBaseVersion ? init103_(bridge_, table_) : init_(bridge_, table_, flags_);
  bridge_->RegisterWindow(frame);
  start_();
  bridge_->ClearWindow();
  // FALSE ends the thread without entering the framework's message loop, since the preview is
  // already over.
  return FALSE;
}

}  // namespace jobkeep
