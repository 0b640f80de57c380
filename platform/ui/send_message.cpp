// Sending: a direct call on the window's own thread; otherwise the sender
// waits for the reply, handling the sends that reach it meanwhile, so that
// sends both ways and cycles between threads and processes finish.

#include "platform/last_error.h"
#include "platform/threads.h"
#include "platform/ui/internal/endpoint.h"
#include "platform/ui/internal/ui_state.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace platform::ui {

namespace {

// The window of this process with its procedure, read under one lock.
std::shared_ptr<WindowRecord> LocalWindowWithProcedure(std::uint32_t hwnd, WNDPROC& procedure) {
  std::lock_guard guard(State().lock);
  auto it = State().windows.find(hwnd);
  if (it == State().windows.end()) return nullptr;
  procedure = it->second->procedure;
  return it->second;
}

LRESULT CallProcedure(std::uint32_t hwnd, WNDPROC procedure, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!procedure) return DefWindowProcA(WindowHandle(hwnd), message, wparam, lparam);
  return procedure(WindowHandle(hwnd), message, wparam, lparam);
}

}  // namespace

LRESULT CallLocalProcedure(std::uint32_t hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  WNDPROC procedure = nullptr;
  auto record = LocalWindowWithProcedure(hwnd, procedure);  // kept while the procedure runs
  if (!record) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return CallProcedure(hwnd, procedure, message, wparam, lparam);
}

namespace {

struct SendCompletion {
  std::atomic<bool> done{false};
  LRESULT result = 0;
  DWORD error = 0;
  std::shared_ptr<ThreadQueue> waiter;
};

// The result, or 0 with error set.
LRESULT send(HWND window, UINT message, WPARAM wparam, LPARAM lparam, DWORD timeout_ms, DWORD& error) {
  error = 0;
  std::uint32_t hwnd = HandleValue(window);
  WNDPROC procedure = nullptr;
  if (auto record = LocalWindowWithProcedure(hwnd, procedure)) {
    DWORD self = GetCurrentThreadId();
    // The record stays held while its own thread runs the procedure.
    if (record->thread_id == self) return CallProcedure(hwnd, procedure, message, wparam, lparam);
    auto target = QueueOf(record->thread_id);
    if (!target) {
      error = ERROR_INVALID_WINDOW_HANDLE;
      return 0;
    }
    ThreadQueue& own = CurrentQueue();
    auto completion = std::make_shared<SendCompletion>();
    completion->waiter = QueueOf(self);
    auto incoming = std::make_shared<IncomingSend>();
    incoming->hwnd = hwnd;
    incoming->message = message;
    incoming->wparam = wparam;
    incoming->lparam = lparam;
    incoming->reply = [completion](LRESULT result, DWORD failure) {
      completion->result = result;
      completion->error = failure;
      completion->done.store(true, std::memory_order_release);
      if (completion->waiter) completion->waiter->Wake();
    };
    QueueSend(*target, incoming);
    if (!WaitHandlingSends(own, [&] { return completion->done.load(std::memory_order_acquire); }, timeout_ms)) {
      error = ERROR_TIMEOUT;  // the reply, should it come, goes nowhere
      return 0;
    }
    error = completion->error;
    return completion->result;
  }
  WindowEntry entry;
  WindowDirectory& directory = WindowDirectory::Current();
  std::uint32_t process_slot = kNoProcessSlot;
  std::uint64_t connection = 0;
  LRESULT result = 0;
  // As for posts: an open connection that vouches for the window's process
  // spares the directory's liveness probe; otherwise the full path below.
  if (MessageCrossesProcesses(message) && directory.ReadWithoutLivenessProbe(hwnd, entry, process_slot) &&
      entry.pid != OwnProcessId()) {
    bool answered = false;
    if (RemoteSendIfConnected(entry.pid, entry.thread_id, process_slot, hwnd, message, wparam, lparam, timeout_ms,
                              result, error, answered))
      return answered ? result : 0;
    connection = RemoteConnection(entry.pid);
  }
  if (!directory.Read(hwnd, entry, &process_slot) || entry.pid == OwnProcessId()) {
    error = ERROR_INVALID_WINDOW_HANDLE;
    return 0;
  }
  if (!MessageCrossesProcesses(message)) {
    error = ERROR_INVALID_PARAMETER;
    return 0;
  }
  if (!RemoteSend(entry.pid, entry.thread_id, hwnd, message, wparam, lparam, timeout_ms, result, error, process_slot,
                  connection))
    return 0;
  return result;
}

}  // namespace
}  // namespace platform::ui

LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  DWORD error = 0;
  LRESULT result = platform::ui::send(window, message, wparam, lparam, INFINITE, error);
  if (error) SetLastError(error);
  return result;
}

LRESULT SendMessageTimeoutA(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT, UINT timeout_ms,
                            PDWORD_PTR result) {
  DWORD error = 0;
  LRESULT value = platform::ui::send(window, message, wparam, lparam, timeout_ms == INFINITE ? INFINITE - 1 : timeout_ms, error);
  if (result) *result = static_cast<DWORD_PTR>(value);
  if (error) {
    SetLastError(error);
    return 0;
  }
  return 1;
}
