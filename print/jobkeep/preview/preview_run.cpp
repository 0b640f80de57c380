/*
 * Drives the preview by polling every 100 milliseconds until it has ended or the job aborts. Once
 * a frame exists, AnnouncePages stays in its own loop until all sheets are known or the preview
 * ends. The announced count and the complete flag live in the session, so a later call does not
 * start over.
 */
#include "preview/preview_run.h"

#include <algorithm>
#include <memory>
#include <new>

#include "platform/clock.h"
#include "platform/ui/messages.h"
#include "platform/ui/ui_types.h"
#include "platform/ui/window.h"
#include "preview/preview_bridge.h"

namespace jobkeep {

namespace {

constexpr DWORD kGoOn = 0;
constexpr DWORD kCancelled = 1;
constexpr DWORD kOutOfMemory = 0x8000;
constexpr DWORD kPollMilliseconds = 100;

// Announces the pages of newly loaded sheets while the preview runs. False
// when the job began aborting (the preview has been told to cancel).
bool AnnouncePages(PreviewJob& job, CPreviewBridge& bridge, int& announced, bool& complete) {
  const int positions = std::max(job.GetTileCount(), 1);
  while (!complete && !bridge.HasEnded()) {
    if (job.IsAborting()) return false;
    // Asked before loading, so that sheets already known at this moment are loaded and announced
    // before the loop stops.
    complete = job.AllSheetsKnown() != 0;
    job.LoadNewSheets();
    const int pages = positions * job.GetSheetsLoaded();
    while (announced < pages) {
      const HWND frame = bridge.window();
      if (frame == nullptr || !IsWindow(frame)) break;
      ++announced;
      // Must precede the message: SendMessageA waits for the frame to handle it, and callbacks
      // made meanwhile are refused for unannounced pages.
      bridge.SetPagesAnnounced(announced);
      SendMessageA(frame, WM_PREVIEWPAGE, static_cast<WPARAM>(announced), 0);
    }
    if (complete) {
      const HWND frame = bridge.window();
      if (frame != nullptr) SendMessageA(frame, WM_PREVIEWPAGE, static_cast<WPARAM>(-1), static_cast<LPARAM>(-1));
    } else {
      Sleep(kPollMilliseconds);
    }
  }
  return true;
}

}  // namespace

DWORD RunPreviewSession(PreviewJob& job, CReplayModule& engine) {
  try {
    job.LoadNewSheets();
    auto bridge = std::make_unique<CPreviewBridge>(job, engine);
    bridge->Start();
    int announced = 0;
    bool complete = false;
    for (;;) {
      if (job.IsAborting()) {
        // Returning destroys the bridge, which waits for the preview thread; the cancel lets that
        // wait finish.
        bridge->Cancel();
        return kGoOn;
      }
      if (bridge->window() != nullptr && !AnnouncePages(job, *bridge, announced, complete)) {
        bridge->Cancel();
        return kGoOn;
      }
      if (bridge->HasEnded()) return bridge->result() == kPreviewCancel ? kCancelled : kGoOn;
      Sleep(kPollMilliseconds);
    }
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
}

}  // namespace jobkeep
