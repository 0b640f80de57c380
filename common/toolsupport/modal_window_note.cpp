/*
 * Polls the constructing thread's windows from a second thread and prints one line once a window
 * is visible. The watcher ends after that line or when the destructor asks it to, whichever comes
 * first; the destructor always joins it.
 */
#include "common/toolsupport/modal_window_note.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "common/toolsupport/messages.h"
#include "platform/threads.h"
#include "platform/ui/ui_types.h"
#include "platform/ui/window.h"

namespace toolsupport {

namespace {

BOOL CALLBACK FirstVisible(HWND window, LPARAM found) {
  if (!IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

}  // namespace

ModalWindowNote::ModalWindowNote(std::string tool, std::string what, std::string closing)
    : tool_(std::move(tool)), what_(std::move(what)), closing_(std::move(closing)), thread_id_(GetCurrentThreadId()) {
  // Started in the body, once every member the watcher reads is initialised.
  watcher_ = std::thread([this] { Watch(); });
}

ModalWindowNote::~ModalWindowNote() {
  {
    // Set under the lock, so the watcher cannot test stop_ and then miss the signal.
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  stop_signal_.notify_one();
  watcher_.join();
}

void ModalWindowNote::Watch() {
  std::unique_lock<std::mutex> hold(lock_);
  // Waits 50 ms between looks, but a stop ends the wait at once.
  while (!stop_signal_.wait_for(hold, std::chrono::milliseconds(50), [this] { return stop_; })) {
    HWND window = nullptr;
    EnumThreadWindows(thread_id_, FirstVisible, reinterpret_cast<LPARAM>(&window));
    if (window == nullptr) continue;
    char handle[16];
    std::snprintf(handle, sizeof handle, "%08X", static_cast<unsigned>(platform::ui::HandleValue(window)));
    std::string closing = closing_;
    // Replaces each WINDOW; the hexadecimal handle never contains that word, so the loop ends.
    for (std::size_t at; (at = closing.find("WINDOW")) != std::string::npos;) closing.replace(at, 6, handle);
    const std::string line = tool_ + ": " + PrintableText(what_) + " is open as window " + handle +
                             " and " + tool_ + " waits until it closes: `uictl tree` lists the windows, `uictl shot " +
                             handle + " FILE.png` takes its picture, `uictl post " + handle +
                             " MESSAGE` drives it, `" + closing + "` closes it\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    return;
  }
}

}  // namespace toolsupport
