// `jobkeep <journal>` started as a child of the test and left running; ended
// at once (as kill -9 ends it) when the test is over and it still runs.
#pragma once

#include <chrono>
#include <string>

#include "platform/processes.h"
#include "platform/sync.h"
#include "platform/ui/window.h"

namespace jobkeep::testing {

class StartedProgram {
 public:
  explicit StartedProgram(const std::string& journal) {
    std::string line = "jobkeep " + journal;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    started_ = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info_) != 0;
  }
  ~StartedProgram() {
    if (!started_) return;
    if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) Kill();
    CloseHandle(info_.hProcess);
    CloseHandle(info_.hThread);
  }
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  bool started() const { return started_; }
  // The exit code once the program ended within the time; -1 while it runs.
  int Wait(DWORD timeout_ms) {
    if (!started_ || WaitForSingleObject(info_.hProcess, timeout_ms) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return static_cast<int>(code);
  }
  // Ends the program at once, as kill -9 does.
  void Kill() {
    TerminateProcess(info_.hProcess, 137);
    WaitForSingleObject(info_.hProcess, INFINITE);
  }
  // The program's top-level window titled `title` (or whose title holds it,
  // when `whole` is false); an empty summary when none opened in time.
  platform::ui::WindowSummary TopLevelWindow(const std::string& title, bool whole, DWORD timeout_ms) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (started_) {
      for (const auto& window : platform::ui::ListWindows()) {
        if (window.process_id != info_.dwProcessId || window.parent != nullptr) continue;
        if (whole ? window.title == title : window.title.find(title) != std::string::npos) return window;
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      Sleep(10);
    }
    return platform::ui::WindowSummary{};
  }
  // What the program shows, for a failure's message: the titles of its
  // windows, top-level ones first ("[title]", children as "(text)").
  std::string Shows() const {
    std::string top, children;
    for (const auto& window : platform::ui::ListWindows()) {
      if (window.process_id != info_.dwProcessId) continue;
      (window.parent == nullptr ? top : children) +=
          (window.parent == nullptr ? "[" : "(") + window.title + (window.parent == nullptr ? "]" : ")");
    }
    return "the program shows " + (top.empty() ? std::string("no window") : top + " " + children);
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION info_{};
};

}  // namespace jobkeep::testing
