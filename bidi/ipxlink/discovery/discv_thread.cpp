#include "discovery/discv_thread.h"

#include "discovery/discovery.h"
#include "platform/sync.h"
#include "platform/ui/window.h"

namespace ipxlink {
namespace {

constexpr char kWindowName[] = "Discovery Notification";

// A thread-local object with a destructor keeps this library mapped until the
// thread's thread data goes, once it has returned from all of this library's
// code: an unloading library does not wait for that, so a discovery thread
// may still be returning through this code after the library was freed.
struct MappingHold {
  bool held = false;
  ~MappingHold() { held = false; }
};
thread_local MappingHold t_mapping_hold;

LRESULT CALLBACK DiscoveryWindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  bool handled = false;
  const LRESULT result = Discovery::HandleWindowMessage(window, message, wparam, lparam, &handled);
  return handled ? result : DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

IMPLEMENT_DYNCREATE(DiscvThread, CWinThread)

DiscvThread::DiscvThread() { m_bAutoDelete = FALSE; }

DiscvThread::~DiscvThread() = default;

void DiscvThread::Dispose(DiscvThread* thread, DWORD timeout_ms) {
  if (thread == nullptr) return;
  if (thread->Quit(timeout_ms)) {
    delete thread;
    return;
  }
  // Still running: the object must outlive its thread, which then deletes it.
  thread->HandToThread();
}

void DiscvThread::HandToThread() {
  std::lock_guard guard(ending_lock_);
  handed_over_ = !ending_;
}

BOOL DiscvThread::QuitWhileUnloading(DiscvThreadPtr thread, DWORD timeout_ms) {
  DiscvThread* raw = thread.release();
  if (raw == nullptr || raw->m_hThread == nullptr) {
    delete raw;
    return TRUE;
  }
  if (WaitForSingleObject(raw->m_hThread, 0) == WAIT_OBJECT_0) {
    delete raw;
    return TRUE;
  }
  const std::shared_ptr<CEvent> done = raw->done_;
  raw->HandToThread();
  // From here on the thread may delete the object at any moment.
  PostThreadMessageA(raw->m_nThreadID, WM_QUIT, 0, 0);
  return WaitForSingleObject(done->m_hObject, timeout_ms) == WAIT_OBJECT_0;
}

DiscvThreadPtr DiscvThread::Launch() {
  DiscvThreadPtr thread(new DiscvThread);
  if (!thread->CreateThread()) return nullptr;
  return thread;
}

BOOL DiscvThread::InitInstance() {
  t_mapping_hold.held = true;
  WNDCLASSA window_class{CS_HREDRAW | CS_VREDRAW, DiscoveryWindowProcedure, 0, 0, nullptr, nullptr, nullptr,
                         nullptr, nullptr, kWindowName};
  RegisterClassA(&window_class);  // a second registration fails harmlessly
  window_ = CreateWindowExA(0, kWindowName, kWindowName, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (window_ == nullptr) return FALSE;
  // Window classes are process-wide by name: whichever copy of this code
  // registered the class, this window is handled by this copy.
  SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DiscoveryWindowProcedure));
  window_ready_.SetEvent();
  return TRUE;
}

int DiscvThread::ExitInstance() {
  if (window_ != nullptr && IsWindow(window_)) SendMessageA(window_, WM_CLOSE, 0, 0);
  const int code = CWinThread::ExitInstance();
  {
    std::lock_guard guard(ending_lock_);
    ending_ = true;
    if (handed_over_) m_bAutoDelete = TRUE;
  }
  // The object stays until this thread has ended, or is this thread's to delete.
  done_->SetEvent();
  return code;
}

HWND DiscvThread::GetWindow() {
  if (m_hThread == nullptr) return nullptr;
  const HANDLE handles[] = {window_ready_.m_hObject, m_hThread};
  return WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 ? window_ : nullptr;
}

void DiscvThread::UnregisterWindowClass() { UnregisterClassA(kWindowName, nullptr); }

BOOL DiscvThread::HasEnded() const {
  return m_hThread == nullptr || WaitForSingleObject(m_hThread, 0) == WAIT_OBJECT_0;
}

BOOL DiscvThread::Quit(DWORD timeout_ms) {
  if (m_hThread == nullptr) return TRUE;
  if (WaitForSingleObject(m_hThread, 0) == WAIT_OBJECT_0) return TRUE;
  PostThreadMessageA(m_nThreadID, WM_QUIT, 0, 0);
  return WaitForSingleObject(m_hThread, timeout_ms) == WAIT_OBJECT_0;
}

}  // namespace ipxlink
