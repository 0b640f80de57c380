// CPreviewProc: the preview's user-interface thread. It has the library
// make its frame (InitPreview), registers the frame with the bridge, runs
// the preview until the frame closes (StartPreview) and ends.
#pragma once

#include "common/preview/preview_interface.h"
#include "platform/framework/app.h"

namespace jobkeep {

class CPreviewBridge;

class CPreviewProc : public CWinThread {
  DECLARE_DYNCREATE(CPreviewProc)

 public:
  CPreviewProc() = default;

  // Binds StartPreview and InitPreview by name; false when either is missing.
  bool Setup(HMODULE library, CPreviewBridge* bridge, DWORD flags, int version);

  BOOL InitInstance() override;

 private:
  CPreviewBridge* bridge_ = nullptr;
  PREVIEWCALLBACKS* table_ = nullptr;
  DWORD flags_ = 0;
  int version_ = kPreviewBaseVersion;
  PreviewInitFunction init_ = nullptr;
  PreviewInitFunction103 init103_ = nullptr;
  PreviewStartFunction start_ = nullptr;
};

}  // namespace jobkeep
