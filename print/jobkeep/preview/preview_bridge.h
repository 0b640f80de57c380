// CPreviewBridge: one preview run of a job. It loads the preview library
// (catalogue string 24), runs it on a user-interface thread of its own and
// answers the preview's fifteen callbacks from the job controller and the
// replay engine. The context the preview passes back is the bridge itself.
#pragma once

#include "bindings/replay_module.h"
#include "common/preview/preview_interface.h"
#include "platform/win_types.h"
#include "preview/preview_job.h"
#include "sequencing/pass_cursor.h"

namespace jobkeep {

class CPreviewProc;

// Results of a preview.
constexpr int kPreviewRunning = 0;
constexpr int kPreviewPrint = 1;
constexpr int kPreviewCancel = 2;

class CPreviewBridge {
 public:
  // Fills the table; nothing is loaded or started until Start.
  CPreviewBridge(PreviewJob& job, CReplayModule& engine);
  // Waits for the preview thread to end, then frees the library.
  ~CPreviewBridge();
  CPreviewBridge(const CPreviewBridge&) = delete;
  CPreviewBridge& operator=(const CPreviewBridge&) = delete;

  // Loads the library and starts the preview thread. Without the library or
  // its entries the preview has ended at once with result print.
  void Start();

  // No registered window and a result.
  bool HasEnded();
  int result();
  HWND window();
  int version() const { return version_; }
  PREVIEWCALLBACKS* table() { return &table_; }

  // The preview thread registers the frame once InitPreview returned and
  // clears it once StartPreview returned.
  void RegisterWindow(HWND window);
  void ClearWindow();
  // Pages announced so far; pages beyond them are not answered.
  void SetPagesAnnounced(int pages);
  // Posts ID_PREVIEW_CANCEL to the frame, or as soon as one is registered.
  void Cancel();

  // The callbacks' bodies.
  void End(int print);
  int GetNames(char* buffer);
  int GetJobInfo(PREVIEWJOBINFO* info);
  int GetPageInfo(int page, PREVIEWPAGEINFO* info);
  int SetPageSelect(int page, int select);
  int GetAreaCount(int page);
  int GetAreaIds(int page, int* flags, int* ids);
  int GetAreaRect(int page, int kind, int id, PREVIEWAREA* area);
  int GetWatermark(WATERMARKINFO* watermark);
  int SetWatermark(const WATERMARKINFO* watermark);
  int RenderBands(int page, int count, PREVIEWBAND* table, int scale);
  void StopRender();

 private:
  // Whether a page callback may answer: not ended, page announced.
  bool IsAnswerablePage(int page);
  PREVIEWPAGEINFO PageInfo(int page);
  int Positions();

  PreviewJob& job_;
  CReplayModule& engine_;
  CPreviewProc* thread_ = nullptr;
  HMODULE library_ = nullptr;
  ControllerLock lock_;
  HWND window_ = nullptr;
  int result_ = kPreviewRunning;
  int pages_announced_ = 0;
  bool cancel_pending_ = false;
  PREVIEWCALLBACKS table_{};
  int version_ = kPreviewBaseVersion;
};

}  // namespace jobkeep
