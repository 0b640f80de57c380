/*
 * Records what reaches a logging window and lets a test answer before the default processing. The
 * window procedure appends each message to one process-wide log, then asks the handler held there,
 * and falls back to DefWindowProcA when there is none or it declines. The classes must be
 * registered before windows can be made from them.
 */
#include "platform/tests/ui/ui_fixture.h"

namespace platform::ui::testing {

MessageLog& MessageLog::Instance() {
  static MessageLog log;
  return log;
}

void MessageLog::Add(const Logged& entry) {
  std::lock_guard guard(lock_);
  entries_.push_back(entry);
}

std::vector<Logged> MessageLog::Of(std::initializer_list<UINT> messages) const {
  std::lock_guard guard(lock_);
  std::vector<Logged> result;
  for (const Logged& entry : entries_)
    for (UINT wanted : messages)
      if (entry.message == wanted) result.push_back(entry);
  return result;
}

std::vector<UINT> MessageLog::KindsOf(std::initializer_list<UINT> messages) const {
  std::vector<UINT> kinds;
  for (const Logged& entry : Of(messages)) kinds.push_back(entry.message);
  return kinds;
}

void MessageLog::Clear() {
  std::lock_guard guard(lock_);
  entries_.clear();
}

LRESULT CALLBACK LoggingProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  MessageLog& log = MessageLog::Instance();
  // The log's lock is released before the handler runs, so a handler may read the log or cause
  // further messages without deadlock.
  log.Add(Logged{window, message, wparam, lparam});
  if (log.handler)
    if (auto answer = log.handler(window, message, wparam, lparam)) return *answer;
  return DefWindowProcA(window, message, wparam, lparam);
}

void RegisterLoggingClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSA plain{0, LoggingProcedure, 0, 16, nullptr, nullptr, nullptr, nullptr, nullptr, kLoggingClass};
    RegisterClassA(&plain);
    WNDCLASSA doubles{CS_DBLCLKS, LoggingProcedure, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, kDoubleClickClass};
    RegisterClassA(&doubles);
  });
}

namespace {
BOOL CALLBACK collect(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}
}  // namespace

void CleanThread() {
  std::vector<HWND> windows;
  EnumThreadWindows(GetCurrentThreadId(), collect, reinterpret_cast<LPARAM>(&windows));
  // Destroying a window takes its children and owned windows along, so a later handle in the list
  // may already be dead.
  for (HWND window : windows)
    if (IsWindow(window)) DestroyWindow(window);
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
  }
}

}  // namespace platform::ui::testing
