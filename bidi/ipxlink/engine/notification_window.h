// The engine's hidden window "DGSocket Notification": its tick timer (id 1)
// and the WM_USER+101 wake-up both turn the engine on the window's thread.
#pragma once

#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace ipxlink {

class DGSocket;

constexpr UINT kWakeUpMessage = WM_USER + 101;
constexpr UINT_PTR kTickTimerId = 1;

class NotificationWindow {
 public:
  NotificationWindow() = default;
  ~NotificationWindow() { Destroy(); }
  NotificationWindow(const NotificationWindow&) = delete;
  NotificationWindow& operator=(const NotificationWindow&) = delete;

  // Creates the window on the calling thread, tied to the engine.
  bool Create(DGSocket* engine);
  bool StartTick(UINT tick_ms);
  void StopTick();
  void Destroy();
  bool WakeUp() const;
  HWND handle() const { return window_; }
  bool ticking() const { return ticking_; }
  // When the code that registered the window class goes (unloading).
  static void UnregisterWindowClass();

 private:
  HWND window_ = nullptr;
  bool ticking_ = false;
};

}  // namespace ipxlink
