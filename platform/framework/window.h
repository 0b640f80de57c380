// The window wrapper: one CWnd per framework window, found from its handle
// through this module's handle map. Windows of the framework's own classes
// are attached when their first message arrives; windows of other classes
// (controls, dialogs made by the dialog manager) are attached by subclassing:
// their procedure is replaced by the framework's and kept for the default
// handling. Messages go through the class's message map; commands route
// further (frame, view, application).
#pragma once

#include <functional>

#include "platform/framework/message_map.h"
#include "platform/framework/strings.h"
#include "platform/ui/user.h"

namespace platform::ui {
class ModalLoop;
}

constexpr DWORD MLF_NOIDLEMSG = 0x0001;
constexpr DWORD MLF_NOKICKIDLE = 0x0002;
constexpr DWORD MLF_SHOWONIDLE = 0x0004;

class CDataExchange;
class CDC;
class CFont;
class CFrameWnd;
class CMenu;
class CScrollBar;

class CWnd : public CCmdTarget {
  DECLARE_DYNCREATE(CWnd)

 public:
  HWND m_hWnd = nullptr;

  CWnd() = default;
  // Destroys the window when it still has one (its WM_NCDESTROY detaches it).
  ~CWnd() override;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  operator HWND() const { return m_hWnd; }  // NOLINT
  HWND GetSafeHwnd() const { return m_hWnd; }

  // The wrapper of a handle: the permanent one when the window is attached,
  // else a temporary one that lives until the thread's next idle time.
  static CWnd* FromHandle(HWND window);
  // Only an attached window's wrapper; NULL otherwise.
  static CWnd* FromHandlePermanent(HWND window);
  // Deletes this thread's temporary wrappers (at idle).
  static void DeleteTempMap();
  BOOL Attach(HWND window);
  HWND Detach();
  // Attaches and routes the window's messages through this object.
  BOOL SubclassWindow(HWND window);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  HWND UnsubclassWindow();

  // Creation. A NULL class name takes the framework's default window class.
  virtual BOOL Create(LPCSTR class_name, LPCSTR window_name, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                      void* create_context = nullptr);
  BOOL CreateEx(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int x, int y, int width,
                int height, HWND parent, HMENU menu_or_id, LPVOID param = nullptr);
  virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
  virtual BOOL DestroyWindow();
  // Called after WM_NCDESTROY has detached the window; frames and views delete themselves here.
  virtual void PostNcDestroy();

  // Message handling.
  virtual LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam);
  virtual BOOL OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam);
  virtual BOOL PreTranslateMessage(MSG* msg);
  virtual BOOL OnCommand(WPARAM wparam, LPARAM lparam);
  virtual BOOL OnNotify(WPARAM wparam, LPARAM lparam, LRESULT* result);
  // A notification its parent reflected back; TRUE when handled here.
  virtual BOOL OnChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
  BOOL ReflectChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
  // The current message with its default handling.
  LRESULT Default();
  // Command-UI of child controls (dialogs, bars).
  void UpdateDialogControls(CCmdTarget* target, BOOL disable_if_no_handler);
  // Data exchange (dialogs): TRUE saves the controls into the members.
  virtual void DoDataExchange(CDataExchange* exchange);
  BOOL UpdateData(BOOL save_and_validate = TRUE);
  // A modal loop on this window: messages pass PreTranslateMessage, idle
  // time updates command-UI (and shows the window once with
  // MLF_SHOWONIDLE); it ends when EndModalLoop was asked and the running
  // handler has returned, or the window is destroyed (-1).
  virtual int RunModalLoop(DWORD flags = 0);
  virtual void EndModalLoop(int result);
  BOOL ContinueModal() const { return modal_state_ != nullptr && !modal_state_->ended; }
  // Help: the application's help file at a context.
  virtual void WinHelp(DWORD data, UINT command = 0x0001);

  // Relatives.
  CWnd* GetParent() const;
  CWnd* GetOwner() const;
  void SetOwner(CWnd* owner) { m_hWndOwner = owner ? owner->m_hWnd : nullptr; }
  CWnd* GetDlgItem(int id) const;
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  CWnd* GetTopLevelParent() const;
  CFrameWnd* GetParentFrame() const;
  // Sends to every child (and, when deep, their children).
  // `only_permanent`: only the windows that have their object in this
  // framework's handle map, the ones that can handle the framework's own messages.
  void SendMessageToDescendants(UINT message, WPARAM wparam = 0, LPARAM lparam = 0, BOOL deep = TRUE,
                                BOOL only_permanent = FALSE);

  // Wrappers of the window calls.
  LRESULT SendMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) const {
    return ::SendMessageA(m_hWnd, message, wparam, lparam);
  }
  BOOL PostMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) const {
    return ::PostMessageA(m_hWnd, message, wparam, lparam);
  }
  BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
  BOOL IsZoomed() const { return ::IsZoomed(m_hWnd); }
  void SetWindowText(LPCSTR text) { ::SetWindowTextA(m_hWnd, text); }
  int GetWindowText(LPSTR buffer, int size) const { return ::GetWindowTextA(m_hWnd, buffer, size); }
  void GetWindowText(CString& text) const;
  int GetWindowTextLength() const { return ::GetWindowTextLengthA(m_hWnd); }
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE) {
    ::MoveWindow(m_hWnd, x, y, width, height, repaint);
  }
  void MoveWindow(const RECT* rect, BOOL repaint = TRUE) {
    MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
  }
  BOOL SetWindowPos(const CWnd* after, int x, int y, int width, int height, UINT flags) {
    return ::SetWindowPos(m_hWnd, after ? after->m_hWnd : nullptr, x, y, width, height, flags);
  }
  void GetWindowRect(LPRECT rect) const { ::GetWindowRect(m_hWnd, rect); }
  void GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }
  void ClientToScreen(LPPOINT point) const { ::ClientToScreen(m_hWnd, point); }
  void ClientToScreen(LPRECT rect) const;
  void ScreenToClient(LPPOINT point) const { ::ScreenToClient(m_hWnd, point); }
  void ScreenToClient(LPRECT rect) const;
  void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
  void InvalidateRect(const RECT* rect, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, rect, erase); }
  void UpdateWindow() { ::UpdateWindow(m_hWnd); }
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC procedure = nullptr) {
    return ::SetTimer(m_hWnd, id, elapse, procedure);
  }
  BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
  CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
  static CWnd* GetFocus() { return FromHandle(::GetFocus()); }
  DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongA(m_hWnd, GWL_STYLE)); }
  DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongA(m_hWnd, GWL_EXSTYLE)); }
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
  BOOL GetWindowPlacement(WINDOWPLACEMENT* placement) const { return ::GetWindowPlacement(m_hWnd, placement); }
  BOOL SetWindowPlacement(const WINDOWPLACEMENT* placement) { return ::SetWindowPlacement(m_hWnd, placement); }
  // Centres on the owner (or parent), else on the screen.
  void CenterWindow(CWnd* alternate_owner = nullptr);
  HICON SetIcon(HICON icon, BOOL big);
  void SetFont(CFont* font, BOOL redraw = TRUE);
  CFont* GetFont() const;
  CDC* GetDC();
  int ReleaseDC(CDC* dc);
  int MessageBox(LPCSTR text, LPCSTR caption = nullptr, UINT type = 0);
  void SetDlgItemText(int id, LPCSTR text);
  int GetDlgItemText(int id, CString& text) const;
  LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wparam = 0, LPARAM lparam = 0) const {
    return ::SendMessageA(::GetDlgItem(m_hWnd, id), message, wparam, lparam);
  }
  // 0 and *translated FALSE when the text is not a number.
  UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL is_signed = TRUE) const {
    return ::GetDlgItemInt(m_hWnd, id, translated, is_signed);
  }
  void SetDlgItemInt(int id, UINT value, BOOL is_signed = TRUE) { ::SetDlgItemInt(m_hWnd, id, value, is_signed); }
  void CheckDlgButton(int id, UINT check) { ::CheckDlgButton(m_hWnd, id, check); }
  UINT IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
  BOOL IsWindow() const { return m_hWnd != nullptr && ::IsWindow(m_hWnd); }
  // The window's menus (temporary wrappers).
  CMenu* GetSystemMenu(BOOL revert) const;
  CMenu* GetMenu() const;
  BOOL SetMenu(CMenu* menu);
  void DrawMenuBar();

  // Default handlers: each passes the message to the default handling.
  int OnCreate(LPCREATESTRUCT cs);
  void OnDestroy();
  void OnNcDestroy();
  void OnClose();
  void OnPaint();
  void OnTimer(UINT id);
  void OnSize(UINT type, int cx, int cy);
  void OnMove(int x, int y);
  BOOL OnSetCursor(CWnd* window, UINT hit_test, UINT message);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnLButtonDblClk(UINT flags, CPoint point);
  void OnRButtonDown(UINT flags, CPoint point);
  void OnRButtonUp(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnHScroll(UINT code, UINT position, CScrollBar* bar);
  void OnVScroll(UINT code, UINT position, CScrollBar* bar);
  void OnSysCommand(UINT id, LPARAM lparam);
  HCURSOR OnQueryDragIcon();
  void OnWindowPosChanged(WINDOWPOS* position);
  void OnContextMenu(CWnd* window, CPoint point);
  BOOL OnEraseBkgnd(CDC* dc);
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  void OnShowWindow(BOOL show, UINT status);
  void OnSysColorChange();
  void OnInitMenuPopup(CMenu* popup, UINT index, BOOL system_menu);
  void OnMenuSelect(UINT item, UINT flags, HMENU menu);
  void OnDrawItem(int id, void* draw_item);
  BOOL OnHelpInfo(void* help_info);
  void OnSetFocus(CWnd* old_window);
  void OnKillFocus(CWnd* new_window);
  void OnActivate(UINT state, CWnd* other, BOOL minimized);

  DECLARE_MESSAGE_MAP()

 protected:
  struct ModalState {
    platform::ui::ModalLoop* loop = nullptr;
    int result = -1;
    bool ended = false;
    bool object_alive = true;
    ModalState* outer = nullptr;
  };
  // Runs a loop for this window through `run` (dialogs announce theirs to
  // the responder); plain loops just run.
  int RunModalLoopWith(platform::ui::ModalLoop& loop, DWORD flags,
                       const std::function<void(platform::ui::ModalLoop&)>& run);

  WNDPROC m_pfnSuper = nullptr;  // the window's own procedure, for subclassed windows
  ModalState* modal_state_ = nullptr;
  HWND m_hWndOwner = nullptr;

  // Routes a message to a window's object: the framework's window procedure.
  friend LRESULT AfxCallWndProc(CWnd* window, HWND handle, UINT message, WPARAM wparam, LPARAM lparam);
};

LRESULT CALLBACK AfxWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT AfxCallWndProc(CWnd* window, HWND handle, UINT message, WPARAM wparam, LPARAM lparam);
// Registers (once per module) and names the framework's window class for
// these class styles, cursor, background and icon.
LPCSTR AfxRegisterWndClass(UINT class_style, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                           HICON icon = nullptr);
// Offers a message to the PreTranslateMessage of its window and that
// window's parents (up to the thread's main window); TRUE when one took it.
BOOL AfxPreTranslateMessage(MSG* msg);
// The framework's default class of windows, registered once per module
// (window classes are process-wide, so each module's class has its own name).
LPCSTR AfxDefaultWndClass();

class CScrollBar : public CWnd {
  DECLARE_DYNAMIC(CScrollBar)
};
