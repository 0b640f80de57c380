/*
 * Carries a thread object from start to end, and does the same for a module's application.
 * AfxBeginThread builds the object and CreateThread starts it at AfxThreadEntry, which runs a
 * worker function or InitInstance, Run and ExitInstance, then frees temporary wrappers and may
 * delete the object. Run alternates idle work with PumpMessage until WM_QUIT, whose code
 * ExitInstance reads from m_msgCur. A CWinApp registers itself when constructed, so it must exist
 * before AfxWinMain or AfxDllMain looks it up; those run it on the caller's thread, without
 * AfxThreadEntry.
 */
#include "platform/framework/app.h"

#include "platform/exports.h"

#include "platform/framework/gdi.h"
#include "platform/framework/menu.h"
#include "platform/framework/module_state.h"
#include "platform/framework/window.h"
#include "platform/message_box.h"
#include "platform/processes.h"

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)
IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

namespace {

// Runs at idle time as well as at the end of a thread, program or library, so a pointer to a
// temporary wrapper must not be kept across a return to the message loop.
void DeleteTemporaryWrappers() {
  CWnd::DeleteTempMap();
  CDC::DeleteTempMap();
  CGdiObject::DeleteTempMap();
  CMenu::DeleteTempMap();
}

}  // namespace

DWORD WINAPI AfxThreadEntry(LPVOID parameter) {
  auto* thread = static_cast<CWinThread*>(parameter);
  framework::SetCurrentThreadObject(thread);
  DWORD result = 0;
  // A function pointer marks a worker, which skips InitInstance, Run and ExitInstance altogether.
  if (thread->m_pfnThreadProc != nullptr) {
    result = thread->m_pfnThreadProc(thread->m_pThreadParams);
  } else if (!thread->InitInstance()) {
    result = static_cast<DWORD>(thread->ExitInstance());
  } else {
    result = static_cast<DWORD>(thread->Run());
  }
  DeleteTemporaryWrappers();
  // Cleared before the delete so that the thread's record is not left pointing at a dead object.
  framework::SetCurrentThreadObject(nullptr);
  // The object may be gone after this, which is why the exit code is held in a local.
  if (thread->m_bAutoDelete) delete thread;
  return result;
}

CWinThread::CWinThread() = default;

CWinThread::CWinThread(AFX_THREADPROC procedure, LPVOID parameter)
    : m_pThreadParams(parameter), m_pfnThreadProc(procedure) {}

CWinThread::~CWinThread() {
  // Closing the handle does not stop the thread. With m_bAutoDelete set this happens on the thread
  // itself, so code that waits on m_hThread must clear the flag first or hold its own duplicate.
  if (m_hThread != nullptr) CloseHandle(m_hThread);
}

BOOL CWinThread::CreateThread(DWORD create_flags, UINT stack_size, LPSECURITY_ATTRIBUTES security) {
  // Always made suspended so that the handle and id are set before it runs.
  DWORD id = 0;
  HANDLE handle = ::CreateThread(security, stack_size, &AfxThreadEntry, this, create_flags | CREATE_SUSPENDED, &id);
  if (handle == nullptr) return FALSE;
  m_hThread = handle;
  m_nThreadID = id;
  if (!(create_flags & CREATE_SUSPENDED)) ::ResumeThread(handle);  // the object may end and go from here on
  return TRUE;
}

BOOL CWinThread::InitInstance() { return FALSE; }

// GetMessageA leaves WM_QUIT in m_msgCur, so PostQuitMessage(3) makes this 3. If nothing was ever
// pumped, the zeroed m_msgCur gives 0.
int CWinThread::ExitInstance() { return static_cast<int>(m_msgCur.wParam); }

BOOL CWinThread::IsIdleMessage(MSG* msg) {
  // A mouse move that does not move and the caret's and paint's traffic
  // would otherwise keep idle work running for ever.
  if (msg->message == WM_MOUSEMOVE || msg->message == WM_NCMOUSEMOVE) {
    // Two moves in a row at (10, 20) answer TRUE, then FALSE: only a changed position restarts
    // idle work.
    if (msg->pt.x == last_mouse_.x && msg->pt.y == last_mouse_.y) return FALSE;
    last_mouse_ = msg->pt;
    return TRUE;
  }
  return msg->message != WM_PAINT;
}

BOOL CWinThread::PumpMessage() {
  if (!::GetMessageA(&m_msgCur, nullptr, 0, 0)) return FALSE;
  if (!PreTranslateMessage(&m_msgCur)) {
    ::TranslateMessage(&m_msgCur);
    ::DispatchMessageA(&m_msgCur);
  }
  return TRUE;
}

// Offers the message to the permanent window objects from its target up through the parents; the
// first to answer TRUE consumes it, and PumpMessage then neither translates nor dispatches it.
BOOL CWinThread::PreTranslateMessage(MSG* msg) {
  CWnd* main = GetMainWnd();
  HWND stop = main != nullptr ? main->m_hWnd : nullptr;
  for (HWND window = msg->hwnd; window != nullptr; window = ::GetParent(window)) {
    CWnd* object = CWnd::FromHandlePermanent(window);
    if (object != nullptr && object->PreTranslateMessage(msg)) return TRUE;
    // Tested after the call above, so the main window has had its turn and is not asked twice.
    if (window == stop) return FALSE;
  }
  // Reached when the parent chain never met the main window, or when the message has no window at
  // all.
  return main != nullptr && stop != nullptr && main->PreTranslateMessage(msg);
}

BOOL CWinThread::OnIdle(LONG count) {
  if (count <= 0) {
    CWnd* main = GetMainWnd();
    if (main != nullptr && main->m_hWnd != nullptr && main->IsWindowVisible()) AfxUpdateIdleCommandUI(main);
    // TRUE even when there was nothing to update, so that the next call, with count 1, gets to
    // free the wrappers.
    return TRUE;
  }
  DeleteTemporaryWrappers();
  return FALSE;
}

int CWinThread::Run() {
  bool idle = true;
  LONG idle_count = 0;
  for (;;) {
    MSG peek;
    // The queue is looked at again before each idle step, so waiting input cuts idle work short.
    // On an empty queue the default OnIdle runs with 0 and 1, and its FALSE then ends the idle
    // phase.
    while (idle && !::PeekMessageA(&peek, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!OnIdle(idle_count++)) idle = false;
    }
    do {
      // With idle work done and the queue empty, this blocks in GetMessageA instead of spinning.
      if (!PumpMessage()) return ExitInstance();
      if (IsIdleMessage(&m_msgCur)) {
        idle = true;
        idle_count = 0;
      }
    } while (::PeekMessageA(&peek, nullptr, 0, 0, PM_NOREMOVE));
  }
}

void AfxUpdateIdleCommandUI(CWnd* window) {
  if (window == nullptr || window->m_hWnd == nullptr) return;
  HWND handle = window->m_hWnd;
  AfxCallWndProc(window, handle, WM_IDLEUPDATECMDUI, TRUE, 0);
  // The handler may have destroyed the window and its object, so the saved handle is looked up
  // again rather than using the old pointer.
  CWnd* still = CWnd::FromHandlePermanent(handle);
  // Only framework windows handle the idle update: a plain control would
  // pass it to its default procedure.
  if (still != nullptr) still->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE, TRUE);
}

BEGIN_MESSAGE_MAP(CWinThread, CCmdTarget)
END_MESSAGE_MAP()

CWinThread* AfxBeginThread(AFX_THREADPROC procedure, LPVOID parameter, int priority, UINT stack_size,
                           DWORD create_flags, LPSECURITY_ATTRIBUTES security) {
  auto* thread = new CWinThread(procedure, parameter);
  // Forced to start suspended so that the priority is set before the thread runs, and while the
  // object surely still exists.
  if (!thread->CreateThread(create_flags | CREATE_SUSPENDED, stack_size, security)) {
    delete thread;
    return nullptr;
  }
  thread->SetThreadPriority(priority);
  // Once resumed, the thread may finish and delete the object. A caller that needs the returned
  // pointer later passes CREATE_SUSPENDED, clears m_bAutoDelete and then resumes it.
  if (!(create_flags & CREATE_SUSPENDED)) thread->ResumeThread();
  return thread;
}

CWinThread* AfxBeginThread(CRuntimeClass* thread_class, int priority, UINT stack_size, DWORD create_flags,
                           LPSECURITY_ATTRIBUTES security) {
  // The cast below relies on this check of the class.
  if (thread_class == nullptr || !thread_class->IsDerivedFrom(RUNTIME_CLASS(CWinThread))) return nullptr;
  auto* thread = static_cast<CWinThread*>(thread_class->CreateObject());
  if (thread == nullptr) return nullptr;
  if (!thread->CreateThread(create_flags | CREATE_SUSPENDED, stack_size, security)) {
    delete thread;
    return nullptr;
  }
  thread->SetThreadPriority(priority);
  if (!(create_flags & CREATE_SUSPENDED)) thread->ResumeThread();
  return thread;
}

// The application.

CWinApp::CWinApp(LPCSTR app_name) {
  if (app_name != nullptr) {
    app_name_ = app_name;
    // Points into the object's own copy, so the caller's string need not outlive the constructor.
    // Without a name it stays null, and DoMessageBox shows an empty title.
    m_pszAppName = app_name_;
  }
  framework::SetModuleApplication(this);
}

CWinApp::~CWinApp() {
  // Another application object may have registered since; its registration is left alone.
  if (framework::ModuleApplication() == this) framework::SetModuleApplication(nullptr);
}

BOOL CWinApp::InitApplication() { return TRUE; }
// Unlike the thread's version, TRUE lets an application without an override go on to Run.
BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::Run() {
  // The quit message ends the loop with exit code 0 instead of leaving it blocked in GetMessageA.
  if (m_pMainWnd == nullptr) ::PostQuitMessage(0);  // nothing to run for
  return CWinThread::Run();
}

int CWinApp::ExitInstance() { return static_cast<int>(m_msgCur.wParam); }

void CWinApp::SetHelpFilePath(LPCSTR path) {
  help_file_ = path ? path : "";
  m_pszHelpFilePath = help_file_;
}

int CWinApp::DoMessageBox(LPCSTR text, UINT type, UINT help_id) {
  CWnd* main = GetMainWnd();
  HWND owner = main != nullptr ? main->m_hWnd : nullptr;
  return ::MessageBoxA(owner, text, m_pszAppName ? m_pszAppName : "", type);
}

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
END_MESSAGE_MAP()

LPSTR AfxProgramArguments(LPSTR line) {
  // The result points into the same buffer: "C:\My App\a.exe" /x 1 with a quoted path gives /x 1,
  // and a bare program name gives the terminating null.
  if (line == nullptr) return nullptr;
  // The program's name runs to the closing quote or to the first blank.
  if (*line == '"') {
    ++line;
    while (*line != '\0' && *line != '"') ++line;
    // Without a closing quote the scan stopped at the terminator, which must not be stepped over.
    if (*line == '"') ++line;
  } else {
    while (*line != '\0' && *line != ' ' && *line != '\t') ++line;
  }
  while (*line == ' ' || *line == '\t') ++line;
  return line;
}

BOOL AfxWinInit(HINSTANCE instance, HINSTANCE, LPSTR command_line, int show) {
  if (instance == nullptr) return FALSE;
  framework::SetModuleInstance(instance);
  CWinApp* app = AfxGetApp();
  if (app != nullptr) {
    app->m_hInstance = instance;
    app->command_line_ = command_line ? command_line : "";
    // Points into command_line_, so it has to be set again whenever that string is assigned.
    app->m_lpCmdLine = const_cast<LPSTR>(static_cast<LPCSTR>(app->command_line_));
    app->m_nCmdShow = show;
    // The application adopts the calling thread: it gets an id but no handle, so its destructor
    // has none to close.
    app->m_nThreadID = GetCurrentThreadId();
  }
  return TRUE;
}

int AfxWinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show) {
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return -1;
  framework::SetModuleInstance(instance);
  app->m_hInstance = instance;
  app->command_line_ = command_line ? command_line : "";
  app->m_lpCmdLine = const_cast<LPSTR>(static_cast<LPCSTR>(app->command_line_));
  app->m_nCmdShow = show;
  app->m_nThreadID = GetCurrentThreadId();
  int result;
  if (!app->InitApplication()) {
    result = app->ExitInstance();
  } else if (!app->InitInstance()) {
    // InitInstance may have failed after making its main window; that window goes before
    // ExitInstance runs.
    if (app->m_pMainWnd != nullptr && app->m_pMainWnd->m_hWnd != nullptr) app->m_pMainWnd->DestroyWindow();
    result = app->ExitInstance();
  } else {
    result = app->Run();
  }
  DeleteTemporaryWrappers();
  return result;
}

BOOL AfxDllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    framework::SetModuleInstance(module);
    CWinApp* app = AfxGetApp();
    // A library without an application object still loads.
    if (app == nullptr) return TRUE;
    app->m_hInstance = module;
    if (!app->InitInstance()) {
      // A failed start is still paired with ExitInstance before the load is refused.
      app->ExitInstance();
      return FALSE;
    }
    return TRUE;
  }
  if (reason == DLL_PROCESS_DETACH) {
    CWinApp* app = AfxGetApp();
    if (app != nullptr) app->ExitInstance();
    DeleteTemporaryWrappers();
  }
  return TRUE;
}

int AfxMessageBox(LPCSTR text, UINT type, UINT help_id) {
  CWinApp* app = AfxGetApp();
  if (app != nullptr) return app->DoMessageBox(text, type, help_id);
  return ::MessageBoxA(nullptr, text, "", type);
}

int AfxMessageBox(UINT text_id, UINT type, UINT help_id) {
  CString text;
  text.LoadString(text_id);
  // The default help_id, -1, makes the text's id serve as help id: text 101 alone passes 101,
  // while an explicit 7 passes 7.
  return AfxMessageBox(text, type, help_id == static_cast<UINT>(-1) ? text_id : help_id);
}
