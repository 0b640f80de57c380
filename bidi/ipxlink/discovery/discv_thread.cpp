#include "discovery/discv_thread.h"

#include "discovery/discovery.h"
#include "platform/sync.h"
#include "platform/ui/window.h"

namespace ipxlink {
namespace {

constexpr char kWindowName[] = "Discovery Notification";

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
  thread->m_bAutoDelete = TRUE;
}

DiscvThreadPtr DiscvThread::Launch() {
  DiscvThreadPtr thread(new DiscvThread);
  if (!thread->CreateThread()) return nullptr;
  return thread;
}

BOOL DiscvThread::InitInstance() {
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
  return CWinThread::ExitInstance();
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
