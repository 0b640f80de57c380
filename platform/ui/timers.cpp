// Timers on the process clock, kept in their thread's queue and turned into
// WM_TIMER when the thread looks for messages.
#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/threads.h"
#include "platform/ui/internal/ui_state.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace {
// The floor in milliseconds that SetTimer puts under a requested interval: 0 becomes 10, while 25
// stays 25.
constexpr std::uint64_t kMinimumInterval = 10;  // "0 ms" never spins
}
}  // namespace platform::ui

using namespace platform::ui;

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse_ms, TIMERPROC procedure) {
  std::uint32_t hwnd = HandleValue(window);
  if (hwnd) {
    auto record = LocalWindow(hwnd);
    if (!record) {
      // LocalWindow found no record, so IsWindow tells two failures apart: a window that does
      // exist gives access denied, anything else an invalid handle.
      SetLastError(IsWindow(window) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (record->thread_id != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
  }
  ThreadQueue& queue = CurrentQueue();
  std::uint64_t interval = std::max<std::uint64_t>(elapse_ms, kMinimumInterval);
  std::uint64_t due = platform::ClockMilliseconds() + interval;
  {
    std::lock_guard guard(State().lock);
    for (Timer& timer : queue.timers) {
      // Setting a timer again restarts the entry in place, with a new interval, due time and
      // procedure. Thread timers with id 0 are kept out of the match, so such a call goes on to
      // make a new timer.
      if (timer.hwnd == hwnd && timer.id == id && (hwnd || id)) {
        timer.interval = interval;
        timer.due = due;
        timer.procedure = procedure;
        return hwnd ? (id ? id : 1) : id;
      }
    }
    if (!hwnd) {
      // A new thread timer gets an id of its own.
      auto taken = [&](UINT_PTR candidate) {
        for (const Timer& timer : queue.timers)
          if (!timer.hwnd && timer.id == candidate) return true;
        return false;
      };
      // The caller's id is dropped here. 0 is skipped because SetTimer returns it for failure, and
      // ids in use are skipped in case the counter has wrapped.
      do {
        id = ++queue.next_thread_timer;
      } while (id == 0 || taken(id));
    }
    queue.timers.push_back(Timer{hwnd, id, interval, due, procedure});
  }
  queue.Wake();
  return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  std::uint32_t hwnd = HandleValue(window);
  ThreadQueue& queue = CurrentQueue();
  std::lock_guard guard(State().lock);
  // Only the calling thread's queue is searched, so a timer set by another thread is reported as
  // an invalid parameter.
  auto removed = std::erase_if(queue.timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  return removed ? TRUE : platform::Fail(ERROR_INVALID_PARAMETER);
}
