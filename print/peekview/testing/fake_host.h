// A stand-in for the job-queue program's side of the preview: the fifteen
// callbacks over a table of pages and a job record, a call log, injectable
// failures, and a session that runs the preview as the program does (a UI
// thread calls InitPreview then StartPreview; the test thread announces
// pages with SendMessage and posts the cancel command). Time runs on a
// virtual clock that moves whenever a thread waits on it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/preview/preview_interface.h"
#include "platform/clock.h"
#include "platform/modules.h"

namespace peekview::testing {

// How the host's render fills the bitmap.
enum class RenderForm {
  kHost24TopDown,   // its own 24-bit top-down header and rows, as the program does
  kPreview32,       // rows into the preview's 32-bit block, its header kept
};

struct HostPage {
  PREVIEWPAGEINFO record{};
  int area_count = 1;
  std::vector<int> area_flags{0};
  std::vector<int> area_ids{0};
};

class FakeHost {
 public:
  FakeHost();
  ~FakeHost();

  // A job at `resolution` dpi with `pages` A4-like pages (paper 2880 × 3960 at
  // 360 dpi scaled, printable area inset by a quarter inch).
  void SetJob(int pages, int resolution = 360, bool reverse = false);
  PREVIEWJOBINFO job{};
  std::vector<HostPage> pages;  // page p is pages[p - 1]
  char names[kPreviewNamesSize] = {};
  // The job's watermark as PreviewGetWatermark gives it (answering
  // watermark_answer), and every record PreviewSetWatermark received.
  WATERMARKINFO watermark{};
  int watermark_answer = 0;
  std::vector<WATERMARKINFO> set_watermarks;

  // Failures.
  int page_info_failures = 0;        // the next n page-info calls fail
  bool area_ids_fail = false;
  bool area_rect_fail = false;
  bool job_info_fails = false;
  int render_answer = 1;             // a render that paints answers this
  RenderForm render_form = RenderForm::kHost24TopDown;
  int bitmap_width = 0;
  int claimed_height_factor = 1;     // 24-bit renders: the header claims this many times the rows written              // 24-bit renders: this width instead of the scaled area's
  void BlockRenders(bool block);     // renders wait until released or stopped
  // When set, a render that is not stopped calls this instead of painting the
  // test pattern (the benchmarks' host over the replay engine): it answers the
  // size query or fills the first band, and its result is the render's answer.
  std::function<int(int page, PREVIEWBAND& band, int scale)> render_hook;

  std::vector<std::string> Log() const;
  void ClearLog();
  int Count(const std::string& prefix) const;
  // The render thread writes these under the lock; the test reads them as it runs.
  std::uint64_t EndTick() const { return Locked(end_tick_); }
  // The clock at each page-info call, in order.
  std::vector<std::uint64_t> PageInfoTicks() const { return Locked(page_info_ticks_); }
  int RenderCalls() const { return Locked(render_calls_); }
  int RenderScale() const { return Locked(last_scale_); }
  RECT RenderRect() const { return Locked(last_rect_); }
  std::vector<int> RenderAreaIds() const { return Locked(last_ids_); }
  int RenderPriority() const { return Locked(render_priority_); }
  int RenderCount() const { return Locked(last_count_); }
  // Blocks until `count` renders have returned (really, up to 10 s).
  bool WaitForRenders(int count);

  PREVIEWCALLBACKS table{};

 private:
  friend struct HostCallbacks;
  void Write(std::string entry);
  template <typename Field>
  Field Locked(const Field& field) const {
    std::lock_guard guard(lock_);
    return field;
  }
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> log_;
  std::uint64_t end_tick_ = 0;
  std::vector<std::uint64_t> page_info_ticks_;
  int render_calls_ = 0;
  int renders_returned_ = 0;
  int last_scale_ = 0;
  RECT last_rect_{};
  std::vector<int> last_ids_;
  int render_priority_ = 0;
  int last_count_ = 0;
  bool block_renders_ = false;
  bool stop_requested_ = false;
  bool in_render_ = false;
};

// Paints the host's test pattern (white, a 1-pixel grid every 8 pixels, a
// red mark at the top-left corner, a blue one at the bottom-right and an
// upward arrow) at (x, y) of a picture of w × h; RGB.
void TestPatternPixel(int x, int y, int w, int h, std::uint8_t rgb[3]);

// Moves the virtual clock whenever a thread waits on it.
class ClockDriver {
 public:
  ClockDriver();
  ~ClockDriver();
  platform::VirtualClock& clock() { return clock_; }
  std::uint64_t Now() const;

 private:
  platform::VirtualClock clock_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// One run of the preview on a UI thread of its own.
class PreviewSession {
 public:
  PreviewSession(HMODULE library, FakeHost& host, DWORD flags = 0);
  ~PreviewSession();  // cancels and waits when still running
  HWND frame() const { return frame_; }
  void Page(int page);
  void Final();
  void Cancel();
  // A command sent to the frame (returns when handled).
  void Command(UINT id);
  // Posts a command (for commands that open a dialog).
  void PostCommand(UINT id);
  // Waits until StartPreview returned (really, up to 10 s).
  bool WaitEnded();
  bool Ended() const { return ended_; }
  // Runs idle command-UI on the frame and its descendants.
  void UpdateCommandUi();
  // Runs `work` on the preview's UI thread (through a sent message).
  void OnUiThread(const std::function<void()>& work);

 private:
  FakeHost& host_;
  HWND frame_ = nullptr;
  std::thread ui_;
  std::atomic<bool> ended_{false};
};

// Window helpers.
HWND FindChildOfClass(HWND parent, const char* class_name, int index = 0);
std::string WindowText(HWND window);

}  // namespace peekview::testing
