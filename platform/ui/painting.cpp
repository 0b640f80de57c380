// Update regions, WM_PAINT bookkeeping and window device contexts.
#include "platform/ui/painting.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_set>

#include "platform/last_error.h"
#include "platform/ui/dc_factory.h"
#include "platform/ui/internal/ui_state.h"
#include "platform/ui/internal/window_internals.h"
#include "platform/ui/messages.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace {

std::atomic<DeviceContextFactory*> g_factory{nullptr};

bool empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  return empty(r) ? RECT{} : r;
}

// The update area is a single rectangle, so joining (0,0,10,10) and (90,90,100,100) gives
// (0,0,100,100), the gap included. An empty side is skipped, or its zeros would stretch the result
// to the origin.
RECT unite(const RECT& a, const RECT& b) {
  if (empty(a)) return b;
  if (empty(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// The bounding rectangle of a minus b.
RECT subtract(const RECT& a, const RECT& b) {
  RECT cut = intersect(a, b);
  if (empty(cut)) return a;
  // The bounds shrink only when the cut spans the full width or height and touches an edge:
  // (0,0,100,100) minus (0,0,100,30) leaves (0,30,100,100). Minus (0,0,50,50) it stays whole,
  // because the L-shaped rest has the same bounds.
  if (cut.left == a.left && cut.right == a.right) {
    if (cut.top == a.top && cut.bottom == a.bottom) return RECT{};
    if (cut.top == a.top) return RECT{a.left, cut.bottom, a.right, a.bottom};
    if (cut.bottom == a.bottom) return RECT{a.left, a.top, a.right, cut.top};
  }
  if (cut.top == a.top && cut.bottom == a.bottom) {
    if (cut.left == a.left) return RECT{cut.right, a.top, a.right, a.bottom};
    if (cut.right == a.right) return RECT{a.left, a.top, cut.left, a.bottom};
  }
  return a;
}

// With the state locked: the window's update area changes to `update`.
void set_update(WindowRecord& record, const RECT& update) {
  // The rectangle, has_update and the window's single entry in its thread's dirty list change
  // together. A thread without a queue has no list, so only the record changes.
  record.update = update;
  record.has_update = !empty(update);
  auto queue_it = State().queues.find(record.thread_id);
  if (queue_it == State().queues.end()) return;
  auto& dirty = queue_it->second->dirty;
  auto it = std::find(dirty.begin(), dirty.end(), record.hwnd);
  if (record.has_update && it == dirty.end())
    dirty.push_back(record.hwnd);
  else if (!record.has_update && it != dirty.end())
    dirty.erase(it);
  // An emptied area drops its pending background erase too, so a caller that needs the flag must
  // read it first.
  if (!record.has_update) record.erase = false;
}

// Builds the request in screen coordinates; without a window the area is the whole screen. Returns
// null with the last error set when the window's rectangle cannot be had.
HDC open_dc(HWND window, bool whole_window, bool for_painting, const RECT* clip_client) {
  DeviceContextRequest request{window, {}, {}, for_painting};
  if (!window) {
    request.area = RECT{0, 0, GetSystemMetrics(0), GetSystemMetrics(1)};
  } else if (whole_window ? !ScreenRect(HandleValue(window), request.area)
                          : !ClientScreenRect(HandleValue(window), request.area)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  request.clip = request.area;
  if (clip_client) {
    // A client context's area is the client rectangle already; a whole-window one asks for it.
    RECT client = request.area;
    if (whole_window) ClientScreenRect(HandleValue(window), client);
    // The clip arrives in client coordinates: (10,20,60,70) in a client area starting at screen
    // (100,200) becomes (110,220,160,270), and is then cut to the area.
    RECT clip{clip_client->left + client.left, clip_client->top + client.top, clip_client->right + client.left,
              clip_client->bottom + client.top};
    request.clip = intersect(request.area, clip);
  }
  return CurrentDeviceContextFactory().Open(request);
}

}  // namespace

// Returns the factory set before, null if the default was in use, so that a caller can restore it.
// Closing goes to whichever factory is current at that time, so close open contexts before
// switching.
DeviceContextFactory* SetDeviceContextFactory(DeviceContextFactory* factory) {
  return g_factory.exchange(factory);
}

DeviceContextFactory& CurrentDeviceContextFactory() {
  DeviceContextFactory* factory = g_factory.load();
  return factory ? *factory : DefaultDeviceContextFactory();
}

void ForgetWindowInQueues(std::uint32_t hwnd) {
  std::vector<std::shared_ptr<IncomingSend>> released;
  {
    std::lock_guard guard(State().lock);
    for (auto& [thread, queue] : State().queues) {
      std::erase(queue->dirty, hwnd);
      std::erase_if(queue->timers, [&](const Timer& t) { return t.hwnd == hwnd; });
      // Sends still waiting for the window end now, not when its thread next pumps.
      std::erase_if(queue->sends, [&](const std::shared_ptr<IncomingSend>& send) {
        if (send->hwnd != hwnd) return false;
        released.push_back(send);
        return true;
      });
    }
  }
  // Replies go out after the lock is released; the shared pointers collected above keep the sends
  // alive once the queues have dropped them.
  for (auto& send : released) send->Reply(0, ERROR_INVALID_WINDOW_HANDLE);
}

void InvalidateWhole(std::uint32_t hwnd) { InvalidateRect(WindowHandle(hwnd), nullptr, TRUE); }

}  // namespace platform::ui

using namespace platform::ui;

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
  if (!window) return TRUE;
  // The client area first: a handle naming no window fails there; a window of another process is refused below.
  RECT client;
  if (!GetClientRect(window, &client)) return FALSE;
  RECT area = rect ? intersect(*rect, client) : client;
  bool found = false;
  std::shared_ptr<ThreadQueue> owner;
  {
    std::lock_guard guard(State().lock);
    auto it = State().windows.find(HandleValue(window));
    found = it != State().windows.end();
    if (found && !empty(area)) {
      WindowRecord& record = *it->second;
      set_update(record, unite(record.has_update ? record.update : RECT{}, area));
      record.erase = record.erase || erase;
      if (auto queue = State().queues.find(record.thread_id); queue != State().queues.end()) owner = queue->second;
    }
  }
  // GetClientRect succeeded but this process has no record, so a window that still exists belongs
  // to another process, and otherwise it was destroyed in between.
  if (!found) return platform::Fail(IsWindow(window) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
  // The owner stays null when the area was empty, so the thread is not woken for nothing. The
  // shared pointer keeps the queue alive past the lock.
  if (owner) owner->Wake();
  return TRUE;
}

BOOL ValidateRect(HWND window, const RECT* rect) {
  auto record = LocalWindow(HandleValue(window));
  if (!record) return platform::Fail(ERROR_INVALID_WINDOW_HANDLE);
  std::lock_guard guard(State().lock);
  set_update(*record, rect ? subtract(record->update, *rect) : RECT{});
  return TRUE;
}

BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL) {
  auto record = LocalWindow(HandleValue(window));
  if (!record) return platform::Fail(ERROR_INVALID_WINDOW_HANDLE);
  std::lock_guard guard(State().lock);
  if (rect) *rect = record->has_update ? record->update : RECT{};
  return record->has_update ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND window) {
  bool found = false, pending = false;
  {
    std::lock_guard guard(State().lock);
    auto it = State().windows.find(HandleValue(window));
    found = it != State().windows.end();
    pending = found && it->second->has_update;
  }
  if (!found) return platform::Fail(ERROR_INVALID_WINDOW_HANDLE);
  // WM_PAINT is sent at once instead of waiting for its turn in the queue, and outside the lock
  // because a handler's BeginPaint takes it.
  if (pending && IsWindowVisible(window)) SendMessageA(window, WM_PAINT, 0, 0);
  return TRUE;
}

HDC BeginPaint(HWND window, LPPAINTSTRUCT paint) {
  // The window is found and its update area taken under one lock.
  bool found = false;
  RECT update{};
  bool erase = false;
  {
    std::lock_guard guard(State().lock);
    auto it = State().windows.find(HandleValue(window));
    found = it != State().windows.end();
    if (found && paint) {
      WindowRecord& record = *it->second;
      update = record.has_update ? record.update : RECT{};
      erase = record.erase;
      // The area is cleared before the handler draws, so an invalidation made during painting
      // starts a new one and is not lost at EndPaint.
      set_update(record, RECT{});
    }
  }
  if (!found || !paint) {
    SetLastError(found ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  *paint = PAINTSTRUCT{};
  paint->rcPaint = update;
  HDC dc = open_dc(window, false, true, &update);
  paint->hdc = dc;
  // A nonzero answer to WM_ERASEBKGND means the background was erased, so fErase is TRUE only when
  // an erase was due and the window answered 0.
  paint->fErase = erase ? !SendMessageA(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) : FALSE;
  return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
  if (paint && paint->hdc) CurrentDeviceContextFactory().Close(paint->hdc);
  return TRUE;
}

HDC GetDC(HWND window) { return open_dc(window, false, false, nullptr); }
HDC GetWindowDC(HWND window) { return open_dc(window, true, false, nullptr); }

// A null context, or one the factory does not close, gives 0.
int ReleaseDC(HWND, HDC dc) { return dc && CurrentDeviceContextFactory().Close(dc) ? 1 : 0; }
