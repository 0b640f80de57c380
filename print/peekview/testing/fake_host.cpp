/*
 * Answers the preview's callbacks from data a test has filled in, logging each call under the
 * host's mutex. One condition variable serves two waits: a render held back until it is released
 * or stopped, and a test waiting for renders to return. A session runs the library's two entry
 * points on a thread of its own, while the test reaches that thread through window messages,
 * either to the frame or to a runner window that executes a passed function.
 */
#include "testing/fake_host.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <future>

#include "platform/threads.h"
#include "platform/ui/messages.h"
#include "platform/ui/user.h"
#include "platform/ui/window.h"

namespace peekview::testing {

namespace {

FakeHost& Host(void* context) { return *static_cast<FakeHost*>(context); }

// Stores the lowest byte first whatever the machine's own order: 40 becomes the bytes 40, 0, 0, 0.
void Put32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

void TestPatternPixel(int x, int y, int w, int h, std::uint8_t rgb[3]) {
  rgb[0] = rgb[1] = rgb[2] = 255;
  if (x % 8 == 0 || y % 8 == 0) rgb[0] = rgb[1] = rgb[2] = 200;
  // A tenth of the shorter side, but at least 4 pixels: a 288 by 396 picture gets marks of 28.
  const int mark = std::max(4, std::min(w, h) / 10);
  if (x < mark && y < mark) {
    rgb[0] = 255, rgb[1] = 0, rgb[2] = 0;
  } else if (x >= w - mark && y >= h - mark) {
    rgb[0] = 0, rgb[1] = 0, rgb[2] = 255;
  }
  // An arrow pointing up: a shaft in the middle third and a head above it.
  const int cx = w / 2, top = h / 4, head = h / 8;
  if (y >= top + head && y < 3 * h / 4 && std::abs(x - cx) <= std::max(1, w / 40)) rgb[0] = rgb[1] = rgb[2] = 0;
  // The head's half-width grows from 0 at its tip to about w / 4 at its base. For w = 200 and h =
  // 400 it starts at y = 100 and is 50 rows high, so row 125 is black up to 25 pixels from the
  // centre. Being drawn last, the arrow covers grid and marks.
  if (y >= top && y < top + head && std::abs(x - cx) <= (y - top) * w / (4 * std::max(1, head))) {
    rgb[0] = rgb[1] = rgb[2] = 0;
  }
}

// Static members fit the table's plain function pointers, and FakeHost names this struct a friend
// so that they can reach its lock and render state.
struct HostCallbacks {
  static void End(void* context, int print) {
    FakeHost& host = Host(context);
    {
      // The tick is stored before the log entry, so a test that sees the entry also finds the
      // tick. The scope must close first because Write takes the same mutex.
      std::lock_guard guard(host.lock_);
      host.end_tick_ = platform::ClockMilliseconds();
    }
    host.Write("PreviewEnd(" + std::to_string(print) + ")");
  }
  static int GetNames(void* context, char* buffer) {
    FakeHost& host = Host(context);
    host.Write("PreviewGetNames");
    std::memcpy(buffer, host.names, kPreviewNamesSize);
    return 1;
  }
  static int GetJobInfo(void* context, PREVIEWJOBINFO* info) {
    FakeHost& host = Host(context);
    host.Write("PreviewGetJobInfo");
    if (host.job_info_fails) return 0;
    *info = host.job;
    return 1;
  }
  static int GetPageInfo(void* context, int page, PREVIEWPAGEINFO* info) {
    FakeHost& host = Host(context);
    host.Write("PreviewGetPageInfo(" + std::to_string(page) + ")");
    std::lock_guard guard(host.lock_);
    // The tick is taken before the outcome is decided, so failed attempts are timed as well and
    // the spacing of retries can be measured.
    host.page_info_ticks_.push_back(platform::ClockMilliseconds());
    if (host.page_info_failures > 0) {
      --host.page_info_failures;
      return 0;
    }
    if (page < 1 || page > static_cast<int>(host.pages.size())) return 0;
    *info = host.pages[static_cast<std::size_t>(page - 1)].record;
    return 1;
  }
  static int SetPageSelect(void* context, int page, int select) {
    Host(context).Write("PreviewSetPageSelect(" + std::to_string(page) + "," + std::to_string(select) + ")");
    return 1;
  }
  static int GetAreaCount(void* context, int page) {
    FakeHost& host = Host(context);
    host.Write("PreviewGetAreaCount(" + std::to_string(page) + ")");
    if (page < 1 || page > static_cast<int>(host.pages.size())) return 0;
    return host.pages[static_cast<std::size_t>(page - 1)].area_count;
  }
  static int GetAreaIds(void* context, int page, int* flags, int* ids) {
    FakeHost& host = Host(context);
    host.Write("PreviewGetAreaIds(" + std::to_string(page) + ")");
    if (host.area_ids_fail || page < 1 || page > static_cast<int>(host.pages.size())) return 0;
    const HostPage& p = host.pages[static_cast<std::size_t>(page - 1)];
    // The caller's arrays must have room for area_count entries, the number GetAreaCount gives.
    // Where the page's own lists are shorter, the remainder is filled with 0.
    for (std::size_t k = 0; k < static_cast<std::size_t>(p.area_count); ++k) {
      flags[k] = k < p.area_flags.size() ? p.area_flags[k] : 0;
      ids[k] = k < p.area_ids.size() ? p.area_ids[k] : 0;
    }
    return 1;
  }
  static int GetAreaRect(void* context, int page, int kind, int id, PREVIEWAREA* area) {
    FakeHost& host = Host(context);
    host.Write("PreviewGetAreaRect(" + std::to_string(page) + "," + std::to_string(id) + ")");
    // The id is not checked: for kind 0, any id on an existing page gets the page frame and the
    // first image rectangle.
    if (host.area_rect_fail || kind != 0 || page < 1 || page > static_cast<int>(host.pages.size())) return 0;
    const PREVIEWPAGEINFO& record = host.pages[static_cast<std::size_t>(page - 1)].record;
    *area = PREVIEWAREA{0, record.page_frame, record.images[0]};
    return 1;
  }
  static int IsReady(void* context) {
    Host(context).Write("PreviewIsReady");
    return 1;
  }
  static int GetWatermark(void* context, WATERMARKINFO* watermark) {
    FakeHost& host = Host(context);
    host.Write("PreviewGetWatermark");
    // The caller's record is written only for the answer 1; any other answer leaves it as it was.
    if (host.watermark_answer == 1) *watermark = host.watermark;
    return host.watermark_answer;
  }
  static int SetWatermark(void* context, const WATERMARKINFO* watermark) {
    FakeHost& host = Host(context);
    {
      std::lock_guard guard(host.lock_);
      host.set_watermarks.push_back(*watermark);
    }
    host.Write("PreviewSetWatermark");
    return 1;
  }
  // Records the call, waits while renders are blocked, then lets the hook answer or handles the
  // first band itself. A count above 1 is recorded, but the other bands are not touched. The
  // answer stays 0 for a stopped render, a size query without a hook, or a buffer that is too
  // small.
  static int RenderBands(void* context, int page, int count, PREVIEWBAND* table, RECT rect, int scale) {
    FakeHost& host = Host(context);
    host.Write("PreviewRenderBands(" + std::to_string(page) + ")");
    {
      std::unique_lock guard(host.lock_);
      ++host.render_calls_;
      host.last_scale_ = scale;
      host.last_rect_ = rect;
      host.last_count_ = count;
      host.last_ids_.clear();
      if (count >= 1 && table[0].area_ids != nullptr) {
        host.last_ids_.assign(table[0].area_ids, table[0].area_ids + table[0].area_count);
      }
      host.render_priority_ = GetThreadPriority(GetCurrentThread());
      host.in_render_ = true;
      // The wait gives up the lock while in_render_ is set, which is the only time StopRender can
      // register a stop. A stop sent when no render is waiting is therefore dropped and cannot
      // cancel the next one.
      host.changed_.wait(guard, [&] { return !host.block_renders_ || host.stop_requested_; });
      host.in_render_ = false;
    }
    int answer = 0;
    const bool stopped = host.stop_requested_;
    // The scale counts ten-thousandths: a rectangle 2880 wide at scale 5000 gives 1440 pixels. The
    // 64-bit operand keeps the product from overflowing before the division.
    const int w = host.bitmap_width > 0 ? host.bitmap_width
                                        : static_cast<int>((std::int64_t{rect.right} - rect.left) * scale / 10000);
    const int h = static_cast<int>((std::int64_t{rect.bottom} - rect.top) * scale / 10000);
    if (!stopped && count >= 1 && host.render_hook) {
      answer = host.render_hook(page, table[0], scale);
    } else if (!stopped && count >= 1 && w > 0 && h > 0) {
      PREVIEWBAND& band = table[0];
      if (host.render_form == RenderForm::kHost24TopDown) {
        // Rows are padded to a multiple of 4 bytes: 101 pixels take 303 bytes, so the stride is
        // 304.
        const std::uint64_t stride = (std::uint64_t(w) * 3 + 3) & ~std::uint64_t{3};
        const std::uint64_t need = stride * std::uint64_t(h);
        // A band without a buffer or size is a size query. It is told the bytes of the rows alone,
        // while painting also needs 40 for the header: a 10 by 2 picture reports 64 and is painted
        // only from 104 up.
        if (band.buffer == nullptr || band.size == 0) {
          band.size = static_cast<DWORD>(need);
        } else if (need + 40 <= band.size) {
          std::uint8_t* b = band.buffer;
          std::memset(b, 0, 40);
          Put32(b, 40);
          Put32(b + 4, static_cast<std::uint32_t>(w));
          // A negative height marks the rows as top-down. With a factor of 2 and 100 rows the
          // header claims -200, though 100 rows are written.
          Put32(b + 8, static_cast<std::uint32_t>(-h * host.claimed_height_factor));
          b[12] = 1;
          b[14] = 24;
          for (int y = 0; y < h; ++y) {
            std::uint8_t* row = b + 40 + stride * std::uint64_t(y);
            for (int x = 0; x < w; ++x) {
              std::uint8_t rgb[3];
              TestPatternPixel(x, y, w, h, rgb);
              // Rows of a 24-bit bitmap hold blue first, so the pattern's red and blue change
              // places.
              row[3 * x] = rgb[2], row[3 * x + 1] = rgb[1], row[3 * x + 2] = rgb[0];
            }
          }
          answer = host.render_answer;
        }
      } else if (band.buffer != nullptr && band.size >= 52) {
        // Here the size comes from the header the preview has already put in its block, not from
        // the scaled rectangle, and the pixels begin at byte 52. A 10 by 5 picture needs 52 + 200
        // = 252 bytes.
        std::int32_t bw = 0, bh = 0;
        std::memcpy(&bw, band.buffer + 4, 4);
        std::memcpy(&bh, band.buffer + 8, 4);
        if (bw > 0 && bh > 0 && 52 + std::uint64_t(bw) * 4 * std::uint64_t(bh) <= band.size) {
          // Row 0 in memory is drawn at the top: the preview stretches the block upside down.
          for (int y = 0; y < bh; ++y) {
            std::uint8_t* row = band.buffer + 52 + std::uint64_t(bw) * 4 * std::uint64_t(y);
            for (int x = 0; x < bw; ++x) {
              std::uint8_t rgb[3];
              TestPatternPixel(x, y, bw, bh, rgb);
              row[4 * x] = rgb[0], row[4 * x + 1] = rgb[1], row[4 * x + 2] = rgb[2], row[4 * x + 3] = 0;
            }
          }
          answer = host.render_answer;
        }
      }
    }
    // Logged before the counter rises, so a test released by WaitForRenders finds this entry in
    // the log.
    host.Write("RenderReturned(" + std::to_string(answer) + ")");
    {
      std::lock_guard guard(host.lock_);
      ++host.renders_returned_;
      // A stop ends with the render it was meant for; left set, it would stop the next one too.
      host.stop_requested_ = false;
    }
    host.changed_.notify_all();
    return answer;
  }
  static int Reserved(void* context) {
    Host(context).Write("PreviewReserved");
    return 0;
  }
  static void StopRender(void* context) {
    FakeHost& host = Host(context);
    host.Write("PreviewStopRender");
    {
      std::lock_guard guard(host.lock_);
      if (host.in_render_) host.stop_requested_ = true;
    }
    host.changed_.notify_all();
  }
};

FakeHost::FakeHost() {
  // The order must follow the members of PREVIEWCALLBACKS, since the initialiser is positional;
  // Reserved fills two slots.
  table = PREVIEWCALLBACKS{HostCallbacks::End,          HostCallbacks::GetNames,     HostCallbacks::GetJobInfo,
                           HostCallbacks::GetPageInfo,  HostCallbacks::SetPageSelect, HostCallbacks::GetAreaCount,
                           HostCallbacks::GetAreaIds,   HostCallbacks::GetAreaRect,  HostCallbacks::IsReady,
                           HostCallbacks::GetWatermark, HostCallbacks::SetWatermark, HostCallbacks::RenderBands,
                           HostCallbacks::Reserved,     HostCallbacks::Reserved,     HostCallbacks::StopRender};
  std::strcpy(names + kPreviewHelpNameOffset, "C:\\WINDOWS\\HELP\\PRINTER.HLP");
}

FakeHost::~FakeHost() = default;

// Replaces the job record and all pages, so changes to single pages must come after this call.
// Failure switches, log and counters keep their values. At 360 dpi the inset is 90 dots and the
// frame runs from 90 to 2790 across.
void FakeHost::SetJob(int page_count, int resolution, bool reverse) {
  watermark.entry_index = -1;
  job = PREVIEWJOBINFO{};
  job.size = sizeof(PREVIEWJOBINFO);
  job.copies = 2;
  job.resolution = static_cast<DWORD>(resolution);
  job.pages_per_sheet = 1;
  job.reverse_order = reverse ? 1 : 0;
  std::strcpy(job.document_name, "Relatorio.doc");
  std::strcpy(job.printer_name, "Impressora Teste");
  pages.clear();
  const LONG width = resolution * 8, height = resolution * 11, inset = resolution / 4;
  for (int p = 0; p < page_count; ++p) {
    HostPage page;
    page.record.paper_width = static_cast<DWORD>(width);
    page.record.paper_height = static_cast<DWORD>(height);
    page.record.page_frame = RECT{inset, inset, width - inset, height - inset};
    page.record.images[0] = page.record.page_frame;
    page.record.placements[0] = page.record.page_frame;
    page.record.select = 1;
    pages.push_back(page);
  }
}

void FakeHost::BlockRenders(bool block) {
  {
    std::lock_guard guard(lock_);
    block_renders_ = block;
  }
  changed_.notify_all();
}

void FakeHost::Write(std::string entry) {
  std::lock_guard guard(lock_);
  log_.push_back(std::move(entry));
}

std::vector<std::string> FakeHost::Log() const {
  std::lock_guard guard(lock_);
  return log_;
}

void FakeHost::ClearLog() {
  std::lock_guard guard(lock_);
  log_.clear();
}

int FakeHost::Count(const std::string& prefix) const {
  std::lock_guard guard(lock_);
  int n = 0;
  // Searching from position 0 only makes this a starts-with test: the prefix
  // "PreviewGetPageInfo(1" also counts page 10, so close the bracket to count a single page.
  for (const auto& entry : log_) n += entry.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

// The count is a total since the host was made, which ClearLog does not reset. The time limit is
// real time, and false means it ran out.
bool FakeHost::WaitForRenders(int count) {
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, std::chrono::seconds(60), [&] { return renders_returned_ >= count; });
}

ClockDriver::ClockDriver() {
  thread_ = std::thread([this] {
    while (!stop_) {
      // Time moves only when some thread is blocked on the clock, so busy threads see it stand
      // still. The short real sleep gives a woken thread a chance to run before the next step.
      if (clock_.BlockedWaiters() > 0) clock_.Advance(50);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
}

ClockDriver::~ClockDriver() {
  stop_ = true;
  // The thread uses clock_ and stop_, so it must have ended before the members are destroyed.
  thread_.join();
}

std::uint64_t ClockDriver::Now() const { return platform::ClockMilliseconds(); }

namespace {

constexpr UINT kRunOnThread = WM_USER + 300;
constexpr char kRunnerClass[] = "PeekviewTestRunner";

LRESULT CALLBACK RunnerProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunOnThread) {
    (*reinterpret_cast<const std::function<void()>*>(lparam))();
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// Shared by all sessions and overwritten by each new one, so sessions must not overlap if
// OnUiThread is to reach the right thread.
HWND shared_runner = nullptr;

}  // namespace

PreviewSession::PreviewSession(HMODULE library, FakeHost& host, DWORD flags) : host_(host) {
  auto init = platform::EntryAs<PreviewInitFunction>(GetProcAddress(library, "InitPreview"));
  auto start = platform::EntryAs<PreviewStartFunction>(GetProcAddress(library, "StartPreview"));
  std::promise<HWND> made;
  auto frame = made.get_future();
  // The entry points are captured by value because the thread outlives the constructor. The
  // promise is captured by reference and used only up to the point where the constructor gets the
  // frame's handle.
  ui_ = std::thread([&, init, start, flags] {
    WNDCLASSA runner_class{};
    runner_class.lpfnWndProc = RunnerProcedure;
    runner_class.lpszClassName = kRunnerClass;
    RegisterClassA(&runner_class);
    // Created on this thread, so its procedure runs here, and before InitPreview, so it is in
    // place once the constructor returns.
    shared_runner = CreateWindowExA(0, kRunnerClass, "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    HWND window = init(&host_, &host_.table, flags);
    made.set_value(window);
    if (window != nullptr) start();
    DestroyWindow(shared_runner);
    ended_ = true;
  });
  frame_ = frame.get();
}

PreviewSession::~PreviewSession() {
  // When InitPreview gave no window, StartPreview is not called and the thread ends by itself,
  // leaving only the join.
  if (!ended_ && frame_ != nullptr) Cancel();
  if (ui_.joinable()) ui_.join();
}

void PreviewSession::Page(int page) { SendMessageA(frame_, WM_PREVIEWPAGE, static_cast<WPARAM>(page), 0); }

void PreviewSession::Final() {
  SendMessageA(frame_, WM_PREVIEWPAGE, static_cast<WPARAM>(-1), static_cast<LPARAM>(-1));
}

void PreviewSession::Cancel() { PostMessageA(frame_, WM_COMMAND, ID_PREVIEW_CANCEL, 0); }

void PreviewSession::Command(UINT id) { SendMessageA(frame_, WM_COMMAND, id, 0); }

void PreviewSession::PostCommand(UINT id) { PostMessageA(frame_, WM_COMMAND, id, 0); }

bool PreviewSession::WaitEnded() {
  for (int i = 0; i < 10000 && !ended_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return ended_;
}

void PreviewSession::OnUiThread(const std::function<void()>& work) {
  // Sending blocks until the work has run, which keeps the reference valid; it needs the UI thread
  // to be handling messages.
  SendMessageA(shared_runner, kRunOnThread, 0, reinterpret_cast<LPARAM>(&work));
}

void PreviewSession::UpdateCommandUi() {
  OnUiThread([this] {
    constexpr UINT kIdleUpdate = 0x0363;
    SendMessageA(frame_, kIdleUpdate, TRUE, 0);
    // The enumeration reaches nested children too, not just the frame's direct ones.
    EnumChildWindows(
        frame_,
        [](HWND child, LPARAM) -> BOOL {
          SendMessageA(child, 0x0363, TRUE, 0);
          return TRUE;
        },
        0);
  });
}

HWND FindChildOfClass(HWND parent, const char* class_name, int index) {
  struct Search {
    const char* name;
    int index;
    HWND found;
  } search{class_name, index, nullptr};
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        char name[64] = {};
        GetClassNameA(child, name, sizeof name);
        // The index drops only when the class name matches: with index 1 the first match lowers it
        // to 0 and the second is returned.
        if (std::strcmp(name, s->name) == 0 && s->index-- == 0) {
          s->found = child;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::string WindowText(HWND window) {
  char text[512] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

}  // namespace peekview::testing
