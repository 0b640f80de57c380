// The modal loop that dialogs, menus and the framework run: it disables its
// owner while it runs (when the owner was enabled) and enables it again
// after, pumps the thread's messages (sent ones included), ends once End was
// asked and the handler that asked has returned, ends on WM_QUIT and posts it
// again for the loop outside, nests, and calls the process's responder at its
// first idle moment so that a scripted user can answer it.
#pragma once

#include <functional>

#include "platform/ui/ui_types.h"

namespace platform::ui {

class ModalLoop {
 public:
  explicit ModalLoop(HWND owner) : owner_(owner) {}
  ModalLoop(const ModalLoop&) = delete;
  ModalLoop& operator=(const ModalLoop&) = delete;

  // Called for each message before it is dispatched; true: handled, not dispatched.
  void SetMessageFilter(std::function<bool(MSG&)> filter) { filter_ = std::move(filter); }
  // Called whenever the queue is empty, with a count that restarts after
  // each message, until it returns false; then the loop waits.
  void SetIdleHandler(std::function<bool(long count)> idle) { idle_ = std::move(idle); }
  // Called at the loop's first idle moment instead of the process's responder.
  void SetFirstIdle(std::function<void(ModalLoop&)> hook) { first_idle_ = std::move(hook); }
  // Runs until End or WM_QUIT; returns the result given to End (0 after WM_QUIT).
  INT_PTR Run();
  // Asks the loop to end with this result; takes effect when the running
  // handler returns, also when that handler answers a message sent while the
  // loop was waiting.
  void End(INT_PTR result);
  bool ending() const { return ended_; }
  bool quit_received() const { return quit_; }
  HWND owner() const { return owner_; }

 private:
  HWND owner_;
  std::function<bool(MSG&)> filter_;
  std::function<bool(long count)> idle_;
  std::function<void(ModalLoop&)> first_idle_;
  INT_PTR result_ = 0;
  bool ended_ = false;
  bool quit_ = false;
  DWORD thread_id_ = 0;  // while running
};

// Called with each modal loop at its first idle moment (tests and scripted users).
using ModalResponder = std::function<void(ModalLoop& loop)>;
// Installs the process's responder (empty: none); returns the previous one.
ModalResponder SetModalResponder(ModalResponder responder);

}  // namespace platform::ui
