/*
 * Pumps the thread's messages until End has been called or WM_QUIT arrives. Each message passes
 * the filter before dispatch; an empty queue leads to the idle handler while it wants more, then
 * once per Run to the first-idle hook or the installed responder, and only then to WaitMessage.
 * End merely sets state, which the loop tests between messages.
 */
#include "platform/ui/modal_loop.h"

#include <mutex>

#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "platform/threads.h"

namespace platform::ui {
namespace {

std::mutex g_responder_lock;
ModalResponder& responder() {
  static auto* value = new ModalResponder();
  return *value;
}

}  // namespace

ModalResponder SetModalResponder(ModalResponder next) {
  std::lock_guard guard(g_responder_lock);
  ModalResponder previous = std::move(responder());
  responder() = std::move(next);
  return previous;
}

void ModalLoop::End(INT_PTR result) {
  result_ = result;
  // A repeated End replaces the result but posts no second wake-up.
  bool was_ended = ended_;
  ended_ = true;
  // A loop waiting for messages sees the end only when one arrives: wake it.
  if (!was_ended && thread_id_) PostThreadMessageA(thread_id_, WM_NULL, 0, 0);
}

INT_PTR ModalLoop::Run() {
  thread_id_ = GetCurrentThreadId();
  bool reenable = owner_ && IsWindowEnabled(owner_);
  if (reenable) EnableWindow(owner_, FALSE);
  bool idle_seen = false;
  long idle_count = 0;
  bool idle_wanted = true;
  while (!ended_) {
    MSG message;
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (idle_ && idle_wanted) {
        idle_wanted = idle_(idle_count++);
        continue;
      }
      if (!idle_seen) {
        idle_seen = true;
        if (first_idle_) {
          first_idle_(*this);
          continue;
        }
        ModalResponder hook;
        {
          // The hook is copied under the lock and called without it, since it may call
          // SetModalResponder or run a nested loop, either of which can take the lock again.
          std::lock_guard guard(g_responder_lock);
          hook = responder();
        }
        if (hook) hook(*this);
        continue;
      }
      WaitMessage();
      continue;
    }
    if (message.message == WM_QUIT) {
      quit_ = true;
      PostQuitMessage(static_cast<int>(message.wParam));  // for the loop outside
      break;
    }
    idle_wanted = true;
    idle_count = 0;
    if (filter_ && filter_(message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  thread_id_ = 0;
  if (reenable && IsWindow(owner_)) EnableWindow(owner_, TRUE);
  return quit_ ? 0 : result_;
}

}  // namespace platform::ui
