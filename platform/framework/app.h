// Threads and the application. A UI thread runs InitInstance on itself, then
// its message loop (with command-UI updates whenever the queue is idle) until
// WM_QUIT, then ExitInstance; when InitInstance answers FALSE it goes
// straight to ExitInstance and ends. A worker thread runs one function. The
// application is the module's main thread object: a program runs it from
// its entry with the raw command line; a library runs its InitInstance at
// attach and its ExitInstance at detach.
#pragma once

#include "platform/framework/message_map.h"
#include "platform/framework/strings.h"
#include "platform/threads.h"
#include "platform/ui/user.h"

class CWnd;
class CCommandLineInfo;

using AFX_THREADPROC = UINT (*)(LPVOID parameter);

class CWinThread : public CCmdTarget {
  DECLARE_DYNAMIC(CWinThread)

 public:
  CWinThread();
  // A worker thread object for this function.
  CWinThread(AFX_THREADPROC procedure, LPVOID parameter);
  ~CWinThread() override;

  CWnd* m_pMainWnd = nullptr;
  HANDLE m_hThread = nullptr;
  DWORD m_nThreadID = 0;
  // Deleted by the framework when its thread ends.
  BOOL m_bAutoDelete = TRUE;
  LPVOID m_pThreadParams = nullptr;
  AFX_THREADPROC m_pfnThreadProc = nullptr;
  MSG m_msgCur{};

  // Starts the thread (CREATE_SUSPENDED to start it later); FALSE with the
  // last error when it could not be made.
  BOOL CreateThread(DWORD create_flags = 0, UINT stack_size = 0, LPSECURITY_ATTRIBUTES security = nullptr);
  DWORD ResumeThread() { return ::ResumeThread(m_hThread); }
  DWORD SuspendThread() { return ::SuspendThread(m_hThread); }
  BOOL SetThreadPriority(int priority) { return ::SetThreadPriority(m_hThread, priority); }
  int GetThreadPriority() { return ::GetThreadPriority(m_hThread); }
  virtual CWnd* GetMainWnd() { return m_pMainWnd; }

  virtual BOOL InitInstance();
  virtual int Run();
  virtual int ExitInstance();
  // Idle work: count 0 updates the main window's command-UI; later counts
  // free temporary wrappers. TRUE asks for more idle calls.
  virtual BOOL OnIdle(LONG count);
  virtual BOOL PreTranslateMessage(MSG* msg);
  virtual BOOL PumpMessage();
  virtual BOOL IsIdleMessage(MSG* msg);

  DECLARE_MESSAGE_MAP()

 private:
  friend DWORD WINAPI AfxThreadEntry(LPVOID parameter);
  POINT last_mouse_{-1, -1};
};

// A worker thread running procedure(parameter), or a UI thread of a
// creatable class; created suspended when asked, else resumed after its
// priority is set. NULL when it could not be made.
CWinThread* AfxBeginThread(AFX_THREADPROC procedure, LPVOID parameter, int priority = THREAD_PRIORITY_NORMAL,
                           UINT stack_size = 0, DWORD create_flags = 0, LPSECURITY_ATTRIBUTES security = nullptr);
CWinThread* AfxBeginThread(CRuntimeClass* thread_class, int priority = THREAD_PRIORITY_NORMAL, UINT stack_size = 0,
                           DWORD create_flags = 0, LPSECURITY_ATTRIBUTES security = nullptr);
// Command-UI updates of a window and its descendants (what idle time runs).
void AfxUpdateIdleCommandUI(CWnd* window);

class CWinApp : public CWinThread {
  DECLARE_DYNAMIC(CWinApp)

 public:
  // Becomes the module's application object.
  explicit CWinApp(LPCSTR app_name = nullptr);
  ~CWinApp() override;

  HINSTANCE m_hInstance = nullptr;
  LPSTR m_lpCmdLine = nullptr;  // the command line after the program name, unchanged
  int m_nCmdShow = SW_SHOWNORMAL;
  LPCSTR m_pszAppName = nullptr;
  LPCSTR m_pszExeName = nullptr;
  LPCSTR m_pszHelpFilePath = nullptr;  // the application's help file

  virtual BOOL InitApplication();
  BOOL InitInstance() override;
  int Run() override;
  int ExitInstance() override;
  // The help file at a context through the platform's help call.
  virtual void WinHelp(DWORD data, UINT command = 0x0001);
  virtual int DoMessageBox(LPCSTR text, UINT type, UINT help_id);
  // Three-dimensional dialog controls are the only kind here.
  BOOL Enable3dControls() { return TRUE; }
  // Sets the help file (kept by the application).
  void SetHelpFilePath(LPCSTR path);
  // Hands the program's arguments to info.ParseParam one by one.
  void ParseCommandLine(CCommandLineInfo& info);

  DECLARE_MESSAGE_MAP()

 private:
  CString help_file_;
  CString app_name_;
  CString command_line_;
  friend int AfxWinMain(HINSTANCE, HINSTANCE, LPSTR, int);
  friend BOOL AfxWinInit(HINSTANCE, HINSTANCE, LPSTR, int);
};

// Initialises the framework for a program that runs no application object
// (a console program or a service): the module's instance, and the
// application's fields when there is one. FALSE only without an instance.
BOOL AfxWinInit(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show);
// The program's entry: runs the module's application with this command line.
int AfxWinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show);
// The command line after the program's name, as the program got it.
LPSTR AfxProgramArguments(LPSTR full_command_line);
// A library's entry point (PLATFORM_DLL_MAIN(AfxDllMain)): the module's
// application runs InitInstance at attach (FALSE fails the load) and
// ExitInstance at detach.
BOOL AfxDllMain(HINSTANCE module, DWORD reason, LPVOID reserved);

int AfxMessageBox(LPCSTR text, UINT type = 0, UINT help_id = 0);
int AfxMessageBox(UINT text_id, UINT type = 0, UINT help_id = static_cast<UINT>(-1));
