// Test support for the window system: a window class whose procedure logs
// every message it gets and lets the test answer any of them, a fresh machine
// root per test, and a clean thread afterwards.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/child_process.h"
#include "platform/threads.h"
#include "platform/ui/responder.h"
#include "platform/ui/user.h"

namespace platform::ui::testing {

inline bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

struct Logged {
  HWND window;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  bool operator==(const Logged&) const = default;
};

// An answer for a message, or nothing to leave it to DefWindowProc.
using Handler = std::function<std::optional<LRESULT>(HWND window, UINT message, WPARAM wparam, LPARAM lparam)>;

class MessageLog {
 public:
  static MessageLog& Instance();
  void Add(const Logged& entry);
  // Messages of these kinds, in the order they came.
  std::vector<Logged> Of(std::initializer_list<UINT> messages) const;
  std::vector<UINT> KindsOf(std::initializer_list<UINT> messages) const;
  void Clear();
  Handler handler;

 private:
  mutable std::mutex lock_;
  std::vector<Logged> entries_;
};

LRESULT CALLBACK LoggingProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

constexpr const char* kLoggingClass = "LoggingWindow";
constexpr const char* kDoubleClickClass = "LoggingDoubleClicks";

// Registers the logging classes once per process.
void RegisterLoggingClasses();

// Destroys the calling thread's windows, kills nothing else, empties its queue.
void CleanThread();

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterLoggingClasses();
    MessageLog::Instance().Clear();
    MessageLog::Instance().handler = nullptr;
    // An unexpected modal event fails the test and is cancelled, so nothing hangs.
    SetResponder([](ModalEvent& event) {
      ADD_FAILURE() << "unexpected " << ModalKindName(event.kind) << " \"" << event.caption << "\"";
      event.Answer(event.kind == ModalKind::popup_menu ? 0 : 2);
    });
  }
  void TearDown() override {
    SetResponder(nullptr);
    CleanThread();
    MessageLog::Instance().handler = nullptr;
  }
  HWND MakeWindow(const char* title = "w", DWORD style = WS_OVERLAPPEDWINDOW, HWND parent = nullptr, int id = 0,
                  RECT rect = RECT{10, 20, 210, 170}, const char* window_class = kLoggingClass) {
    return CreateWindowExA(0, window_class, title, style, rect.left, rect.top, rect.right - rect.left,
                           rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)),
                           nullptr, nullptr);
  }

  ::platform::testing::ScopedMachineRoot root_;
};

}  // namespace platform::ui::testing
