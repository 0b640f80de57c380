// The thread a discovery runs on: a user-interface thread with the hidden
// window "Discovery Notification", whose start, turn, stop and timer
// messages drive the discovery. The starter owns the thread object (it is
// not deleted by its own thread), so that it can wait for the window, see a
// thread that ended without one, and join the thread when it unloads.
#pragma once

#include <memory>

#include "platform/framework/app.h"
#include "platform/framework/sync_objects.h"

namespace ipxlink {

class DiscvThread;
struct DiscvThreadDisposal {
  void operator()(DiscvThread* thread) const;
};
// Ends the thread (bounded) before its object goes.
using DiscvThreadPtr = std::unique_ptr<DiscvThread, DiscvThreadDisposal>;

class DiscvThread : public CWinThread {
  DECLARE_DYNCREATE(DiscvThread)

 public:
  DiscvThread();
  ~DiscvThread() override;

  // Starts a thread of its own; null when it could not be made.
  static DiscvThreadPtr Launch();
  // Asks the thread to quit and deletes the object once it ended within the
  // time; a thread that runs on deletes it itself when it ends.
  static void Dispose(DiscvThread* thread, DWORD timeout_ms);

  BOOL InitInstance() override;
  int ExitInstance() override;
  // Waits until the window exists or the thread has ended (null then).
  HWND GetWindow();
  // Asks the thread to quit and waits up to timeout_ms for it; TRUE when it ended.
  BOOL Quit(DWORD timeout_ms);
  BOOL HasEnded() const;
  // When the code that registered the window class goes (unloading).
  static void UnregisterWindowClass();

 private:
  CEvent window_ready_{FALSE, TRUE};
  HWND window_ = nullptr;
};

inline void DiscvThreadDisposal::operator()(DiscvThread* thread) const { DiscvThread::Dispose(thread, 5000); }

}  // namespace ipxlink
