// For a tool that calls an entry which runs a modal window and returns only
// when the window closes: while the call lasts, this watches the calling
// thread's windows and, once one is shown, says on standard error that it is
// open, that the tool (by name: another program may have started it) waits
// until it closes, and how to see, drive or close it with uictl, so that a
// person at a shell does not take the tool for hung.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/win_types.h"

namespace toolsupport {

class ModalWindowNote {
 public:
  // Watches the windows of the thread that constructs it; `what` names the
  // window ("the detail status window of 'Demo Inkjet'"), `closing` says how
  // a person ends it ("uictl post WINDOW WM_CLOSE").
  ModalWindowNote(std::string tool, std::string what, std::string closing);
  ~ModalWindowNote();
  ModalWindowNote(const ModalWindowNote&) = delete;
  ModalWindowNote& operator=(const ModalWindowNote&) = delete;

 private:
  void Watch();

  const std::string tool_, what_, closing_;
  const DWORD thread_id_;
  std::mutex lock_;
  std::condition_variable stop_signal_;
  bool stop_ = false;
  std::thread watcher_;
};

}  // namespace toolsupport
