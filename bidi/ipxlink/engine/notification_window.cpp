/*
 * Turns timer ticks and posted wake-ups into OnTurn calls on the thread that created a
 * message-only window. Create ties the engine to the window through its user data, StartTick and
 * WakeUp then supply the messages, and Destroy cuts the tie before the window goes.
 */
#include "engine/notification_window.h"

#include "engine/dg_socket.h"

namespace ipxlink {
namespace {

constexpr char kWindowName[] = "DGSocket Notification";

LRESULT CALLBACK NotificationProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* engine = reinterpret_cast<DGSocket*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  // The user data is zero until Create has stored the engine, so messages that arrive during
  // CreateWindowExA take the default path.
  if (engine && (message == kWakeUpMessage || (message == WM_TIMER && wparam == kTickTimerId))) {
    engine->OnTurn();
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

bool NotificationWindow::Create(DGSocket* engine) {
  if (window_) return true;
  WNDCLASSA window_class{0, NotificationProcedure, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, kWindowName};
  RegisterClassA(&window_class);  // a second registration fails harmlessly
  window_ = CreateWindowExA(0, kWindowName, kWindowName, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (!window_) return false;
  SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(engine));
  return true;
}

bool NotificationWindow::StartTick(UINT tick_ms) {
  ticking_ = window_ && SetTimer(window_, kTickTimerId, tick_ms, nullptr) != 0;
  return ticking_;
}

void NotificationWindow::StopTick() {
  if (ticking_ && window_) KillTimer(window_, kTickTimerId);
  ticking_ = false;
}

void NotificationWindow::Destroy() {
  StopTick();
  if (!window_) return;
  // A wake-up still queued must find no engine.
  SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
  DestroyWindow(window_);
  window_ = nullptr;
}

void NotificationWindow::UnregisterWindowClass() { UnregisterClassA(kWindowName, nullptr); }

bool NotificationWindow::WakeUp() const {
  // Posting returns at once, so OnTurn runs later, when the window's thread pumps its messages,
  // and not inside this call.
  return window_ && PostMessageA(window_, kWakeUpMessage, 0, 0) != FALSE;
}

}  // namespace ipxlink
