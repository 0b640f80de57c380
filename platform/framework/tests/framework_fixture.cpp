/*
 * Keeps the shared call log and sweeps a test's thread in order: windows, then queued messages,
 * then temporary wrappers.
 */
#include "framework_fixture.h"

#include "platform/threads.h"

namespace framework::testing {

std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}

namespace {

BOOL CALLBACK CollectWindow(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

}  // namespace

void CleanFrameworkThread() {
  std::vector<HWND> windows;
  EnumThreadWindows(GetCurrentThreadId(), &CollectWindow, reinterpret_cast<LPARAM>(&windows));
  for (HWND window : windows) {
    // Destroying one window also takes its children and owned windows, so a handle collected
    // earlier may be dead by now.
    if (IsWindow(window)) DestroyWindow(window);
  }
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
  }
  CWnd::DeleteTempMap();
  CDC::DeleteTempMap();
  CGdiObject::DeleteTempMap();
  CMenu::DeleteTempMap();
}

}  // namespace framework::testing
