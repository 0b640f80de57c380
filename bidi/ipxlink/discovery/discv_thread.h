// The thread a discovery runs on: a user-interface thread with the hidden
// window "Discovery Notification", whose start, turn, stop and timer
// messages drive the discovery. The starter owns the thread object (it is
// not deleted by its own thread), so that it can wait for the window, see a
// thread that ended without one, and join the thread; an unloading library
// waits instead for the thread to leave the discovery's code and hands the
// object to it.
#pragma once

#include <memory>
#include <mutex>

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
  // For an unloading library, whose loader lock a thread must take to end:
  // asks the thread to quit and waits up to timeout_ms for it to be done
  // with the discovery (its window closed), not for its end. The object is
  // its thread's from then on; TRUE when the thread was done in time.
  static BOOL QuitWhileUnloading(DiscvThreadPtr thread, DWORD timeout_ms);
  BOOL HasEnded() const;
  // When the code that registered the window class goes (unloading).
  static void UnregisterWindowClass();

 private:
  // Gives the object to its thread, which deletes it as it ends. An object
  // whose thread is already on its way out is not: that thread may still be
  // reading it and its end cannot always be waited for, so it is left
  // (a few hundred bytes, only when an unload meets a thread that was ending).
  void HandToThread();

  CEvent window_ready_{FALSE, TRUE};
  HWND window_ = nullptr;
  // Set as the thread's last act of its own: shared, so that a waiter can
  // hold it while the thread deletes the object.
  std::shared_ptr<CEvent> done_ = std::make_shared<CEvent>(FALSE, TRUE);
  std::mutex ending_lock_;
  bool ending_ = false;     // the thread has decided who deletes the object
  bool handed_over_ = false;
};

inline void DiscvThreadDisposal::operator()(DiscvThread* thread) const { DiscvThread::Dispose(thread, 5000); }

}  // namespace ipxlink
