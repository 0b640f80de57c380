/*
 * Ties CWnd objects to window handles and turns window messages into member calls. AfxWndProc
 * finds the attached object, or attaches the one CreateEx left pending, and AfxCallWndProc records
 * the message so that Default can replay it. WindowProc tries OnWndMsg, which reflects some
 * messages to child controls and calls handlers from the message map by signature; what is left
 * goes to DefWindowProc. OnNcDestroy undoes the tie, after which the object may delete itself.
 * Modal loops keep their state on the stack, linked from the object, so that they survive its
 * deletion.
 */
#include "platform/framework/window.h"

#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/framework/app.h"
#include "platform/framework/frame.h"
#include "platform/framework/gdi.h"
#include "platform/framework/menu.h"
#include "platform/framework/module_state.h"
#include "platform/framework/temporary_wrappers.h"
#include "platform/message_box.h"
#include "platform/modules.h"
#include "platform/ui/modal_loop.h"
#include "platform/threads.h"

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)
IMPLEMENT_DYNAMIC(CScrollBar, CWnd)

namespace {

// This module's windows: attached wrappers by handle, and the temporary
// wrappers each thread made for handles without one.
struct WindowHandleMaps {
  std::mutex lock;  // guards the permanent map
  std::unordered_map<HWND, CWnd*> permanent;
  framework::TemporaryWrappers<HWND, CWnd> temporary;
};

// A local static is built at first use, so windows and objects made during static initialization
// find the maps ready.
WindowHandleMaps& HandleMaps() {
  static WindowHandleMaps maps;
  return maps;
}

}  // namespace

// Window procedure and routing.

LRESULT CALLBACK AfxWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  CWnd* object = CWnd::FromHandlePermanent(window);
  // A new window gets its first messages inside CreateWindowExA, before the caller has the handle,
  // so its object is taken from the pending slot instead of the map.
  if (object == nullptr) {
    object = framework::PendingCreation();
    if (object == nullptr || object->m_hWnd != nullptr) return ::DefWindowProcA(window, message, wparam, lparam);
    // Emptied before the message is handled, so that another window made by a handler cannot pick
    // up this object.
    framework::SetPendingCreation(nullptr);
    object->Attach(window);
  }
  return AfxCallWndProc(object, window, message, wparam, lparam);
}

LRESULT AfxCallWndProc(CWnd* window, HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  // The record lives on this call's stack and is valid only until the return; its time and point
  // are left at zero.
  MSG current{handle, message, wparam, lparam, 0, POINT{0, 0}};
  const MSG* outer = framework::CurrentMessage();
  framework::SetCurrentMessage(&current);
  // The object may be gone when WindowProc returns (a handler deleted it):
  // nothing below touches it.
  LRESULT result = window->WindowProc(message, wparam, lparam);
  // Messages nest when a handler sends another one. Putting the outer record back lets the outer
  // handler still call Default for its own message.
  framework::SetCurrentMessage(outer);
  return result;
}

LPCSTR AfxRegisterWndClass(UINT class_style, HCURSOR cursor, HBRUSH background, HICON icon) {
  static std::mutex lock;
  static std::deque<std::string> names;  // names handed out stay where they are
  char name[96];
  // The name is built from the module and all the class's settings, so equal settings share one
  // class and different ones never collide through a shared name.
  std::snprintf(name, sizeof name, "Afx:%lx:%x:%lx:%lx:%lx",
                static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(AfxGetInstanceHandle())), class_style,
                static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(cursor)),
                static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(background)),
                static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(icon)));
  // Held through search, registration and insertion, so two threads asking for the same class do
  // not both register it.
  std::lock_guard guard(lock);
  for (const std::string& known : names) {
    if (known == name) return known.c_str();
  }
  WNDCLASSA window_class{class_style, &AfxWndProc, 0, 0, AfxGetInstanceHandle(), icon, cursor, background, nullptr,
                         name};
  // Registration also fails when the class already exists, for example when other code registered
  // the same name; that counts as success. Null is returned only when the class cannot be found
  // either.
  if (!::RegisterClassA(&window_class)) {
    WNDCLASSA existing;
    if (!::GetClassInfoA(AfxGetInstanceHandle(), name, &existing)) return nullptr;
  }
  names.emplace_back(name);
  return names.back().c_str();
}

LPCSTR AfxDefaultWndClass() { return AfxRegisterWndClass(CS_DBLCLKS); }

// Handle maps.

CWnd* CWnd::FromHandlePermanent(HWND window) {
  if (window == nullptr) return nullptr;
  WindowHandleMaps& maps = HandleMaps();
  std::lock_guard guard(maps.lock);
  auto found = maps.permanent.find(window);
  return found == maps.permanent.end() ? nullptr : found->second;
}

CWnd* CWnd::FromHandle(HWND window) {
  if (window == nullptr) return nullptr;
  // An attached object is preferred, so callers get the real derived class whenever there is one.
  if (CWnd* permanent = FromHandlePermanent(window)) return permanent;
  return HandleMaps().temporary.Find(window, [](HWND handle) {
    // The handle is set directly and not through Attach, so the wrapper stays out of the permanent
    // map and its destructor leaves the window alone.
    auto* wrapper = new CWnd;
    wrapper->m_hWnd = handle;
    return wrapper;
  });
}

// A pointer that FromHandle made for an unattached window must not be used after this call; look
// the handle up again instead.
void CWnd::DeleteTempMap() {
  // A temporary wrapper never owns its window.
  HandleMaps().temporary.DeleteMine([](CWnd& wrapper) { wrapper.m_hWnd = nullptr; });
}

// Keeps one object to a handle and one handle to an object. A null handle, an object already
// attached or a handle already taken gives FALSE and changes nothing.
BOOL CWnd::Attach(HWND window) {
  if (window == nullptr || m_hWnd != nullptr) return FALSE;
  WindowHandleMaps& maps = HandleMaps();
  std::lock_guard guard(maps.lock);
  if (maps.permanent.count(window)) return FALSE;
  maps.permanent[window] = this;
  m_hWnd = window;
  return TRUE;
}

HWND CWnd::Detach() {
  HWND window = m_hWnd;
  if (window != nullptr) {
    WindowHandleMaps& maps = HandleMaps();
    std::lock_guard guard(maps.lock);
    auto found = maps.permanent.find(window);
    // Only this object's own entry goes. A temporary wrapper may hold the same handle as an
    // attached object, whose entry must stay.
    if (found != maps.permanent.end() && found->second == this) maps.permanent.erase(found);
  }
  m_hWnd = nullptr;
  return window;
}

BOOL CWnd::SubclassWindow(HWND window) {
  // Attached before the procedure is switched, so that AfxWndProc finds the object from the first
  // message on.
  if (!::IsWindow(window) || !Attach(window)) return FALSE;
  auto previous = reinterpret_cast<WNDPROC>(::SetWindowLongPtrA(window, GWLP_WNDPROC,
                                                                reinterpret_cast<LONG_PTR>(&AfxWndProc)));
  // When the window already runs AfxWndProc, storing it here would make DefWindowProc call back
  // into AfxWndProc without end.
  if (previous != &AfxWndProc) m_pfnSuper = previous;
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  if (parent == nullptr) return FALSE;
  HWND control = ::GetDlgItem(parent->m_hWnd, static_cast<int>(id));
  return control != nullptr && SubclassWindow(control);
}

// Leaves the window alive with its earlier procedure and returns its handle, which the object no
// longer manages.
HWND CWnd::UnsubclassWindow() {
  if (m_pfnSuper != nullptr && m_hWnd != nullptr) {
    ::SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  }
  m_pfnSuper = nullptr;
  return Detach();
}

CWnd::~CWnd() {
  // Reaches every nested loop of this object, so each RunModalLoopWith still on the stack knows
  // not to touch it.
  for (ModalState* state = modal_state_; state != nullptr; state = state->outer) state->object_alive = false;
  if (m_hWnd != nullptr && FromHandlePermanent(m_hWnd) == this) {
    // Destroying the window while the object goes keeps no dangling entry.
    HWND window = m_hWnd;
    // Windows lets only the creating thread destroy a window. During this destructor virtual calls
    // reach CWnd's own versions, so the empty PostNcDestroy runs and a self-deleting class is not
    // deleted twice.
    if (::IsWindow(window) && ::GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
      ::DestroyWindow(window);
    }
    // Does nothing more when OnNcDestroy has already detached the object; otherwise it removes the
    // entry for a window that could not be destroyed here.
    Detach();
  }
}

// Creation and destruction.

BOOL CWnd::PreCreateWindow(CREATESTRUCT& cs) {
  if (cs.lpszClass == nullptr) cs.lpszClass = AfxDefaultWndClass();
  return cs.lpszClass != nullptr;
}

BOOL CWnd::CreateEx(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menu_or_id, LPVOID param) {
  // The order follows CREATESTRUCT, which has height before width and y before x.
  CREATESTRUCT cs{param, AfxGetInstanceHandle(), menu_or_id, parent, height, width, y, x,
                  static_cast<LONG>(style), window_name, class_name, ex_style};
  if (!PreCreateWindow(cs)) {
    // The object gets its final call even though no window was made, so a self-deleting object is
    // already gone when FALSE is returned.
    PostNcDestroy();
    return FALSE;
  }
  // The slot is saved because creations can nest: the inner one uses it and then hands the outer
  // object back.
  CWnd* outer = framework::PendingCreation();
  framework::SetPendingCreation(this);
  HWND window = ::CreateWindowExA(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y,
                                  cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
  // Needed after a control class too, whose own procedure never takes the object out of the slot.
  framework::SetPendingCreation(outer);
  if (window == nullptr) return FALSE;  // a failed creation may have deleted the object already
  // A class with a procedure of its own (a control) is subclassed once made.
  if (m_hWnd == nullptr) SubclassWindow(window);
  return TRUE;
}

BOOL CWnd::Create(LPCSTR class_name, LPCSTR window_name, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                  void* create_context) {
  // For a child window the menu argument carries the control id. The size is the difference of the
  // edges: a rect from 10, 20 to 110, 50 gives 100 by 30.
  return CreateEx(0, class_name, window_name, style | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                  reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), create_context);
}

// WM_NCDESTROY arrives during the system call, so a self-deleting object no longer exists on
// return and the caller must not use it.
BOOL CWnd::DestroyWindow() {
  if (m_hWnd == nullptr) return FALSE;
  return ::DestroyWindow(m_hWnd);
}

// Empty because by default whoever made the object owns it; classes that delete themselves
// override this.
void CWnd::PostNcDestroy() {}

void CWnd::OnNcDestroy() {
  // Runs first, while the handle and the earlier procedure are still set and the message can reach
  // its proper default.
  Default();
  // A modal loop on a window that goes away ends at once.
  if (modal_state_ != nullptr && !modal_state_->ended) EndModalLoop(-1);
  // Hand the window back to its own procedure, forget it, then let the
  // object delete itself where its class says so.
  if (m_pfnSuper != nullptr && ::IsWindow(m_hWnd)) {
    ::SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  }
  // Cleared after the procedure is put back, so nothing later goes through a stored procedure of a
  // window that is ending.
  m_pfnSuper = nullptr;
  CWinThread* thread = AfxGetThread();
  if (thread != nullptr && thread->m_pMainWnd == this) {
    // The main window of a program's thread ends its message loop; a
    // library's windows never end their host's.
    if (AfxGetInstanceHandle() == GetModuleHandleA(nullptr)) ::PostQuitMessage(0);
    // Cleared before the object can go, so the thread does not keep a pointer to a deleted main
    // window.
    thread->m_pMainWnd = nullptr;
  }
  // Must come before PostNcDestroy: with the handle cleared, a destructor started there does not
  // try to destroy the window again. PostNcDestroy stays last, since this object may not exist
  // after it.
  Detach();
  PostNcDestroy();
}

// Message handling.

LRESULT CWnd::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  if (!OnWndMsg(message, wparam, lparam, &result)) result = DefWindowProc(message, wparam, lparam);
  return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  // A subclassed control keeps its built-in behaviour only because unhandled messages go on to the
  // procedure it had before.
  if (m_pfnSuper != nullptr) return ::CallWindowProcA(m_pfnSuper, m_hWnd, message, wparam, lparam);
  return ::DefWindowProcA(m_hWnd, message, wparam, lparam);
}

// Replays the message as it arrived, so changes a handler made to its own parameters have no
// effect here. Outside message handling there is nothing to replay and the result is 0.
LRESULT CWnd::Default() {
  const MSG* current = framework::CurrentMessage();
  if (current == nullptr) return 0;
  return DefWindowProc(current->message, current->wParam, current->lParam);
}

BOOL CWnd::PreTranslateMessage(MSG* msg) { return FALSE; }

// TRUE means handled, with the answer in the result; FALSE sends the message on to DefWindowProc.
// Commands, notifications and the final message never reach the map search below, so derived
// classes change those through OnCommand, OnNotify and PostNcDestroy.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  switch (message) {
    case WM_COMMAND:
      // A command nobody takes still gets the default procedure, which matters for subclassed
      // controls.
      if (!OnCommand(wparam, lparam)) return FALSE;
      *result = 1;
      return TRUE;
    case WM_NOTIFY: {
      LRESULT notify_result = 0;
      if (lparam == 0 || !OnNotify(wparam, lparam, &notify_result)) return FALSE;
      *result = notify_result;
      return TRUE;
    }
    case WM_NCDESTROY:
      // The object may be deleted by this call. Returning TRUE keeps WindowProc from calling a
      // member on it afterwards.
      OnNcDestroy();
      *result = 0;
      return TRUE;
    case WM_DRAWITEM:
    case WM_MEASUREITEM: {
      // Owner-drawn controls draw themselves: the parent reflects the request.
      CWnd* child = wparam != 0 ? FromHandlePermanent(::GetDlgItem(m_hWnd, static_cast<int>(wparam))) : nullptr;
      if (child != nullptr && child->OnChildNotify(message, wparam, lparam, result)) return TRUE;
      // With no child taking it, the request goes to the parent's own map entry, if there is one.
      break;
    }
    case WM_HSCROLL:
    case WM_VSCROLL: {
      // The handle is null for the window's own scroll bars, so only a scroll-bar control gets the
      // message reflected.
      CWnd* child = FromHandlePermanent(reinterpret_cast<HWND>(lparam));
      if (child != nullptr && child->OnChildNotify(message, wparam, lparam, result)) return TRUE;
      break;
    }
    default:
      break;
  }
  const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(GetMessageMap(), message, 0, 0);
  if (entry == nullptr) return FALSE;
  AFX_PMSG handler = entry->pfn;
  // Handlers that return nothing leave this at 0, the usual answer for a processed message.
  LRESULT value = 0;
  // The signature decides how the two message parameters are split and which type the handler is
  // cast to. The cast is not checked, so an entry's signature must match its handler's real
  // parameters.
  switch (entry->nSig) {
    case AfxSig_vv:
      (this->*AfxHandlerCast<void (CWnd::*)()>(handler))();
      break;
    case AfxSig_vw:
      (this->*AfxHandlerCast<void (CWnd::*)(UINT)>(handler))(static_cast<UINT>(wparam));
      break;
    case AfxSig_lwl:
      value = (this->*AfxHandlerCast<LRESULT (CCmdTarget::*)(WPARAM, LPARAM)>(handler))(wparam, lparam);
      break;
    case AfxSig_is:
      value = (this->*AfxHandlerCast<int (CWnd::*)(LPCREATESTRUCT)>(handler))(reinterpret_cast<LPCREATESTRUCT>(lparam));
      break;
    // The halves of lparam are taken as signed 16-bit numbers, so coordinates left of or above the
    // origin survive: 0xFFFB becomes -5.
    case AfxSig_vwii:
      (this->*AfxHandlerCast<void (CWnd::*)(UINT, int, int)>(handler))(
          static_cast<UINT>(wparam), static_cast<short>(lparam & 0xFFFF), static_cast<short>((lparam >> 16) & 0xFFFF));
      break;
    case AfxSig_vii:
      (this->*AfxHandlerCast<void (CWnd::*)(int, int)>(handler))(static_cast<short>(lparam & 0xFFFF),
                                                                   static_cast<short>((lparam >> 16) & 0xFFFF));
      break;
    case AfxSig_vwp:
      (this->*AfxHandlerCast<void (CWnd::*)(UINT, CPoint)>(handler))(static_cast<UINT>(wparam), CPoint(lparam));
      break;
    case AfxSig_bWww:
      value = (this->*AfxHandlerCast<BOOL (CWnd::*)(CWnd*, UINT, UINT)>(handler))(
          FromHandle(reinterpret_cast<HWND>(wparam)), static_cast<UINT>(lparam & 0xFFFF),
          static_cast<UINT>((lparam >> 16) & 0xFFFF));
      break;
    // The window's own bars have no handle, so the handler gets a null bar pointer; CScrollView
    // relies on this to tell them from controls.
    case AfxSig_vwwW:
      (this->*AfxHandlerCast<void (CWnd::*)(UINT, UINT, CScrollBar*)>(handler))(
          static_cast<UINT>(wparam & 0xFFFF), static_cast<UINT>((wparam >> 16) & 0xFFFF),
          static_cast<CScrollBar*>(FromHandle(reinterpret_cast<HWND>(lparam))));
      break;
    case AfxSig_vwl:
      (this->*AfxHandlerCast<void (CWnd::*)(UINT, LPARAM)>(handler))(static_cast<UINT>(wparam), lparam);
      break;
    case AfxSig_hv:
      value = reinterpret_cast<LRESULT>((this->*AfxHandlerCast<HCURSOR (CWnd::*)()>(handler))());
      break;
    case AfxSig_vPOS:
      (this->*AfxHandlerCast<void (CWnd::*)(WINDOWPOS*)>(handler))(reinterpret_cast<WINDOWPOS*>(lparam));
      break;
    case AfxSig_vWp:
      (this->*AfxHandlerCast<void (CWnd::*)(CWnd*, CPoint)>(handler))(FromHandle(reinterpret_cast<HWND>(wparam)),
                                                                         CPoint(lparam));
      break;
    case AfxSig_bD:
      value = (this->*AfxHandlerCast<BOOL (CWnd::*)(CDC*)>(handler))(CDC::FromHandle(reinterpret_cast<HDC>(wparam)));
      break;
    case AfxSig_vwww:
      (this->*AfxHandlerCast<void (CWnd::*)(UINT, UINT, UINT)>(handler))(
          static_cast<UINT>(wparam), static_cast<UINT>(lparam & 0xFFFF), static_cast<UINT>((lparam >> 16) & 0xFFFF));
      break;
    case AfxSig_vbw:
      (this->*AfxHandlerCast<void (CWnd::*)(BOOL, UINT)>(handler))(static_cast<BOOL>(wparam),
                                                                     static_cast<UINT>(lparam));
      break;
    case AfxSig_vMwb:
      (this->*AfxHandlerCast<void (CWnd::*)(CMenu*, UINT, BOOL)>(handler))(
          CMenu::FromHandle(reinterpret_cast<HMENU>(wparam)), static_cast<UINT>(lparam & 0xFFFF),
          static_cast<BOOL>((lparam >> 16) & 0xFFFF));
      break;
    case AfxSig_vwwh:
      (this->*AfxHandlerCast<void (CWnd::*)(UINT, UINT, HMENU)>(handler))(
          static_cast<UINT>(wparam & 0xFFFF), static_cast<UINT>((wparam >> 16) & 0xFFFF),
          reinterpret_cast<HMENU>(lparam));
      break;
    case AfxSig_vOWNER:
      (this->*AfxHandlerCast<void (CWnd::*)(int, void*)>(handler))(static_cast<int>(wparam),
                                                                      reinterpret_cast<void*>(lparam));
      // The handler returns nothing, but these owner-draw messages expect TRUE once they are
      // processed.
      value = TRUE;
      break;
    case AfxSig_bHELPINFO:
      value = (this->*AfxHandlerCast<BOOL (CWnd::*)(void*)>(handler))(reinterpret_cast<void*>(lparam));
      break;
    case AfxSig_vW:
      (this->*AfxHandlerCast<void (CWnd::*)(CWnd*)>(handler))(FromHandle(reinterpret_cast<HWND>(wparam)));
      break;
    case AfxSig_vwWb:
      (this->*AfxHandlerCast<void (CWnd::*)(UINT, CWnd*, BOOL)>(handler))(
          static_cast<UINT>(wparam & 0xFFFF), FromHandle(reinterpret_cast<HWND>(lparam)),
          static_cast<BOOL>((wparam >> 16) & 0xFFFF));
      break;
    default:
      // An entry with an unknown signature is treated as no entry, and the default procedure gets
      // the message.
      return FALSE;
  }
  *result = value;
  return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wparam, LPARAM lparam) {
  // The low word is the id and the high word the notification code: 0x00010064 gives id 100 and
  // code 1.
  UINT id = static_cast<UINT>(wparam & 0xFFFF);
  int code = static_cast<int>((wparam >> 16) & 0xFFFF);
  HWND control = reinterpret_cast<HWND>(lparam);
  if (control == nullptr && code == 0) {
    // A menu or accelerator command whose element is disabled does not run.
    class EnabledProbe : public CCmdUI {
     public:
      void Enable(BOOL on) override {
        enabled = on;
        m_bEnableChanged = TRUE;
      }
      // Starts as TRUE, so a command without an update handler is not blocked.
      BOOL enabled = TRUE;
    } probe;
    probe.m_nID = id;
    OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &probe, nullptr);
    // Reported as handled, so the disabled command goes no further.
    if (!probe.enabled) return TRUE;
  }
  if (control != nullptr) {
    // The control may handle its own notification; it may also be gone after.
    CWnd* child = FromHandlePermanent(control);
    LRESULT ignored = 0;
    if (child != nullptr && child->OnChildNotify(WM_COMMAND, wparam, lparam, &ignored)) return TRUE;
    // Id 0 names no command, so after the control has had its chance the message goes to the
    // default procedure.
    if (id == 0) return FALSE;
  }
  return OnCmdMsg(id, code, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM wparam, LPARAM lparam, LRESULT* result) {
  auto* header = reinterpret_cast<NMHDR*>(lparam);
  CWnd* child = FromHandlePermanent(header->hwndFrom);
  // The child is asked first, and what it handles is never seen by the parent's map. A window that
  // notifies itself is not reflected.
  if (child != nullptr && child != this && child->OnChildNotify(WM_NOTIFY, wparam, lparam, result)) return TRUE;
  AFX_NOTIFY notify{result, header};
  // Codes are negative numbers cut to 16 bits: NM_CLICK, -2, becomes 0xFFFE. Joined below with
  // WM_NOTIFY in the high word, it cannot be mistaken for a command code, whose high word is 0.
  UINT code = static_cast<UINT>(header->code) & 0xFFFF;
  // Entries name the sender by its control id (a tooltip window has 0,
  // whatever tool idFrom names); a record without a sender names its id.
  UINT id = header->hwndFrom != nullptr ? static_cast<UINT>(::GetDlgCtrlID(header->hwndFrom) & 0xFFFF)
                                        : static_cast<UINT>(header->idFrom);
  return OnCmdMsg(id, static_cast<int>(MAKELONG(code, WM_NOTIFY)), &notify, nullptr);
}

// Override point for a control that wants its parent's messages before its own map is searched.
BOOL CWnd::OnChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  return ReflectChildNotify(message, wparam, lparam, result);
}

BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  switch (message) {
    case WM_COMMAND: {
      UINT code = static_cast<UINT>((wparam >> 16) & 0xFFFF);
      // Searched with id 0 and a code shifted by WM_REFLECT_BASE, so a control's entries for its
      // own notifications stay apart from entries for its children's.
      return OnCmdMsg(0, static_cast<int>(MAKELONG(code, WM_REFLECT_BASE + WM_COMMAND)), nullptr, nullptr);
    }
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lparam);
      AFX_NOTIFY notify{result, header};
      UINT code = static_cast<UINT>(header->code) & 0xFFFF;
      return OnCmdMsg(0, static_cast<int>(MAKELONG(code, WM_REFLECT_BASE + WM_NOTIFY)), &notify, nullptr);
    }
    default: {
      // Other reflected messages are ordinary entries at WM_REFLECT_BASE + message.
      const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(GetMessageMap(), WM_REFLECT_BASE + message, 0, 0);
      // The call below assumes a handler taking both raw parameters, so an entry with another
      // signature is refused instead of cast.
      if (entry == nullptr || entry->nSig != AfxSig_lwl) return FALSE;
      *result = (this->*AfxHandlerCast<LRESULT (CCmdTarget::*)(WPARAM, LPARAM)>(entry->pfn))(wparam, lparam);
      return TRUE;
    }
  }
}

namespace {

// Packs the arguments into the single value that EnumChildWindows passes on. It sits on the
// sender's stack, which is enough because the enumeration ends before the sender returns.
struct DescendantSend {
  HWND parent;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  BOOL deep;
  BOOL only_permanent;
};

BOOL CALLBACK SendToDescendant(HWND window, LPARAM context) {
  auto* send = reinterpret_cast<DescendantSend*>(context);
  // TRUE means go on with the next window, so a skipped window does not end the enumeration.
  if (send->only_permanent && CWnd::FromHandlePermanent(window) == nullptr) return TRUE;
  // EnumChildWindows also visits grandchildren, so a shallow send has to check the parent itself.
  if (send->deep || ::GetParent(window) == send->parent) {
    ::SendMessageA(window, send->message, send->wparam, send->lparam);
  }
  return TRUE;
}

}  // namespace

void CWnd::SendMessageToDescendants(UINT message, WPARAM wparam, LPARAM lparam, BOOL deep, BOOL only_permanent) {
  DescendantSend send{m_hWnd, message, wparam, lparam, deep, only_permanent};
  ::EnumChildWindows(m_hWnd, &SendToDescendant, reinterpret_cast<LPARAM>(&send));
}

// Override point for moving values between controls and members; a plain window has none to move.
void CWnd::DoDataExchange(CDataExchange* exchange) {}

void CWnd::WinHelp(DWORD data, UINT command) {
  CWinApp* app = AfxGetApp();
  if (app != nullptr) app->WinHelp(data, command);
}

// Relatives.

CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }

// Without an explicit owner the parent stands in, so the result is null only when there is
// neither.
CWnd* CWnd::GetOwner() const { return m_hWndOwner ? FromHandle(m_hWndOwner) : GetParent(); }

CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }

CWnd* CWnd::GetTopLevelParent() const {
  HWND window = m_hWnd;
  // Stops at the first window without WS_CHILD. GetParent returns the owner of a popup, so without
  // the style test a dialog would lead on to the window that owns it.
  while ((::GetWindowLongA(window, GWL_STYLE) & WS_CHILD) && ::GetParent(window) != nullptr) {
    window = ::GetParent(window);
  }
  return FromHandle(window);
}

CFrameWnd* CWnd::GetParentFrame() const {
  for (HWND window = ::GetParent(m_hWnd); window != nullptr; window = ::GetParent(window)) {
    // Only attached objects can be frames, since the temporary wrappers are plain CWnd. The search
    // starts at the parent, so a frame never finds itself.
    CWnd* object = FromHandlePermanent(window);
    if (object != nullptr && object->IsKindOf(RUNTIME_CLASS(CFrameWnd))) return static_cast<CFrameWnd*>(object);
  }
  return nullptr;
}

// Window call wrappers.

void CWnd::GetWindowText(CString& text) const {
  int length = ::GetWindowTextLengthA(m_hWnd);
  // One more character makes room for the terminating zero. ReleaseBuffer then sets the length
  // from the text really copied, which may be shorter than the length reported.
  LPSTR buffer = text.GetBufferSetLength(length + 1);
  ::GetWindowTextA(m_hWnd, buffer, length + 1);
  text.ReleaseBuffer();
}

// Converts the two corners as separate points, relying on left and top, and right and bottom,
// lying next to each other in RECT.
void CWnd::ClientToScreen(LPRECT rect) const {
  ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&rect->left));
  ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&rect->right));
}

void CWnd::ScreenToClient(LPRECT rect) const {
  ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&rect->left));
  ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&rect->right));
}

// Returns whether the style changed. Pass SWP_FRAMECHANGED in the flags when the change affects
// the border or caption, because the window does not recalculate its frame otherwise.
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
  DWORD style = GetStyle();
  // Bits are removed first, so one named in both masks ends up set: style 6 with 2 removed and 1
  // added gives 5.
  DWORD changed = (style & ~remove) | add;
  if (changed == style) return FALSE;
  ::SetWindowLongA(m_hWnd, GWL_STYLE, static_cast<LONG>(changed));
  if (flags != 0) ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
  return TRUE;
}

// Follows the rules of ModifyStyle, applied to the extended style bits.
BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags) {
  DWORD style = GetExStyle();
  DWORD changed = (style & ~remove) | add;
  if (changed == style) return FALSE;
  ::SetWindowLongA(m_hWnd, GWL_EXSTYLE, static_cast<LONG>(changed));
  if (flags != 0) ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
  return TRUE;
}

void CWnd::CenterWindow(CWnd* alternate_owner) {
  RECT mine;
  ::GetWindowRect(m_hWnd, &mine);
  HWND around = alternate_owner ? alternate_owner->m_hWnd : nullptr;
  // Without another window given, the parent is used, or for a popup its owner.
  if (around == nullptr) around = ::GetParent(m_hWnd);
  RECT area;
  // A hidden or minimized window gives no useful place to center on, so the desktop is used
  // instead.
  if (around != nullptr && ::IsWindowVisible(around) && !::IsIconic(around)) {
    ::GetWindowRect(around, &area);
  } else {
    ::GetWindowRect(::GetDesktopWindow(), &area);
  }
  int width = mine.right - mine.left;
  int height = mine.bottom - mine.top;
  // Half of the spare room goes before the window: a width of 200 in an area from 100 to 900
  // starts at 100 + (800 - 200) / 2 = 400.
  POINT at{area.left + (area.right - area.left - width) / 2, area.top + (area.bottom - area.top - height) / 2};
  // A child is placed in its parent's client coordinates, while the rectangles above are in screen
  // coordinates.
  if ((GetStyle() & WS_CHILD) && ::GetParent(m_hWnd) != nullptr) ::ScreenToClient(::GetParent(m_hWnd), &at);
  ::SetWindowPos(m_hWnd, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HICON CWnd::SetIcon(HICON icon, BOOL big) {
  return reinterpret_cast<HICON>(SendMessage(framework::kSetIconMessage, big ? 1 : 0, reinterpret_cast<LPARAM>(icon)));
}

void CWnd::SetFont(CFont* font, BOOL redraw) {
  // A null font sends a null handle, which makes a control go back to the system font.
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font ? font->GetSafeHandle() : nullptr), redraw);
}

CFont* CWnd::GetFont() const {
  return CFont::FromHandle(reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)));
}

// Pair each call with ReleaseDC on the same window, which gives the system's DC back.
CDC* CWnd::GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }

int CWnd::ReleaseDC(CDC* dc) { return dc ? ::ReleaseDC(m_hWnd, dc->m_hDC) : 0; }

int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT type) {
  CString title;
  if (caption == nullptr) {
    CWinApp* app = AfxGetApp();
    // An empty caption replaces a missing name, because MessageBoxA shows its own default title
    // for a null one.
    caption = app && app->m_pszAppName ? app->m_pszAppName : "";
  }
  return ::MessageBoxA(m_hWnd, text, caption, type);
}

void CWnd::SetDlgItemText(int id, LPCSTR text) { ::SetWindowTextA(::GetDlgItem(m_hWnd, id), text); }

int CWnd::GetDlgItemText(int id, CString& text) const {
  CWnd* item = GetDlgItem(id);
  // A missing control reads as empty text, so the caller's string never keeps an old value.
  if (item == nullptr) {
    text.Empty();
    return 0;
  }
  item->GetWindowText(text);
  return text.GetLength();
}

// Default handlers.

int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
// These defaults ignore their parameters and replay the current message. A derived handler calls
// its base version at the point where it wants the system's own processing to happen.
void CWnd::OnDestroy() { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnPaint() { Default(); }
void CWnd::OnTimer(UINT) { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnHScroll(UINT, UINT, CScrollBar*) { Default(); }
void CWnd::OnVScroll(UINT, UINT, CScrollBar*) { Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
HCURSOR CWnd::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
void CWnd::OnWindowPosChanged(WINDOWPOS*) { Default(); }
void CWnd::OnContextMenu(CWnd*, CPoint) { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnSysColorChange() { Default(); }
void CWnd::OnInitMenuPopup(CMenu*, UINT, BOOL) { Default(); }
void CWnd::OnMenuSelect(UINT, UINT, HMENU) { Default(); }
void CWnd::OnDrawItem(int, void*) { Default(); }
BOOL CWnd::OnHelpInfo(void*) { return static_cast<BOOL>(Default()); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnActivate(UINT, CWnd*, BOOL) { Default(); }

// The map is empty, so a message no derived class lists goes straight to DefWindowProc without
// passing through the handlers above.
BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

// Modal loops.

BOOL AfxPreTranslateMessage(MSG* msg) {
  CWinThread* thread = AfxGetThread();
  // With a thread object the decision is entirely its own; the walk below serves only threads
  // without one.
  if (thread != nullptr) return thread->PreTranslateMessage(msg);
  // Goes from the target window up through its parents, and the first object that returns TRUE
  // consumes the message.
  for (HWND window = msg->hwnd; window != nullptr; window = ::GetParent(window)) {
    CWnd* object = CWnd::FromHandlePermanent(window);
    if (object != nullptr && object->PreTranslateMessage(msg)) return TRUE;
  }
  return FALSE;
}

int CWnd::RunModalLoop(DWORD flags) {
  platform::ui::ModalLoop loop(nullptr);
  return RunModalLoopWith(loop, flags, [](platform::ui::ModalLoop& plain) { plain.Run(); });
}

// Runs the given loop and returns the value passed to EndModalLoop, or -1 when it ended another
// way. Calls may nest on one object, each linking its state to the one outside it.
int CWnd::RunModalLoopWith(platform::ui::ModalLoop& loop, DWORD flags,
                           const std::function<void(platform::ui::ModalLoop&)>& run) {
  // The state lives here, not in the object: a handler may delete the
  // object while the loop runs.
  ModalState state;
  state.loop = &loop;
  ModalState* outer = modal_state_;
  state.outer = outer;
  modal_state_ = &state;
  // Kept as a local because the member cannot be read once the object is deleted.
  HWND self = m_hWnd;
  // Without MLF_SHOWONIDLE the window counts as shown, so the idle handler leaves its visibility
  // alone.
  bool shown = !(flags & MLF_SHOWONIDLE) || (::GetWindowLongA(self, GWL_STYLE) & WS_VISIBLE);
  loop.SetMessageFilter([](MSG& msg) { return AfxPreTranslateMessage(&msg) != FALSE; });
  // Holds references to locals of this call, so the loop must not reach idle again after this
  // method returns.
  loop.SetIdleHandler([this, self, flags, &state, &shown](long count) {
    // Checked before any use of the object, since a message handled since the last idle call may
    // have ended either the object or its window.
    if (!state.object_alive || !::IsWindow(self)) return false;
    // Done only on the first call of an idle period, so the controls are not updated over and over
    // while nothing happens.
    if (count == 0) {
      if (!shown) {
        shown = true;
        ::ShowWindow(self, SW_SHOWNORMAL);
        ::UpdateWindow(self);
      }
      if (!(flags & MLF_NOKICKIDLE)) ::SendMessageA(self, WM_KICKIDLE, 0, count);
      // Asked again because the message just sent may have deleted the object.
      if (state.object_alive) AfxUpdateIdleCommandUI(this);
    }
    return false;
  });
  run(loop);
  // The outer loop becomes current again, but a deleted object has no member left to restore.
  if (state.object_alive) modal_state_ = outer;
  if (!state.ended) state.result = -1;  // WM_QUIT or the window went
  return state.result;
}

void CWnd::EndModalLoop(int result) {
  // The first result stands: later calls are ignored, as when OnNcDestroy finds the loop already
  // ended. Only the innermost loop is ended.
  if (modal_state_ == nullptr || modal_state_->ended) return;
  modal_state_->result = result;
  // Set before the loop is told to end, so RunModalLoopWith keeps this result and does not replace
  // it with -1.
  modal_state_->ended = true;
  modal_state_->loop->End(result);
}

// Command-UI of a window's child controls: enabled and checked by the
// target's update handlers, each control by its id.

namespace {

// Applies an update handler's decisions directly to a control. The m_pOther member must be set
// before use, since each method here reads the window handle from it.
class ControlCmdUI : public CCmdUI {
 public:
  void Enable(BOOL on) override {
    m_bEnableChanged = TRUE;
    HWND control = m_pOther->m_hWnd;
    // A control losing its enabled state must not keep the focus.
    if (!on && ::GetFocus() == control) ::SetFocus(::GetParent(control));
    ::EnableWindow(control, on);
  }
  void SetCheck(int check) override { ::SendMessageA(m_pOther->m_hWnd, BM_SETCHECK, static_cast<WPARAM>(check), 0); }
  void SetText(LPCSTR text) override { ::SetWindowTextA(m_pOther->m_hWnd, text); }
};

// Carries the arguments of UpdateDialogControls through the enumeration, in the same way as
// DescendantSend.
struct ControlUpdate {
  HWND parent;
  CCmdTarget* target;
  BOOL disable_if_no_handler;
};

BOOL CALLBACK UpdateOneControl(HWND control, LPARAM context) {
  auto* update = reinterpret_cast<ControlUpdate*>(context);
  // Controls nested deeper are visited too, but they belong to their own parent's update and are
  // skipped.
  if (::GetParent(control) != update->parent) return TRUE;
  int id = ::GetDlgCtrlID(control);
  // Command ids have 16 bits and 0 means none. This also skips labels made with the id -1.
  if (id <= 0 || id > 0xFFFF) return TRUE;
  // A new object for each control, so one control's enabled decision does not carry over to the
  // next.
  ControlCmdUI state;
  state.m_nID = static_cast<UINT>(id);
  state.m_pOther = CWnd::FromHandle(control);
  state.DoUpdate(update->target, update->disable_if_no_handler);
  return TRUE;
}

}  // namespace

// Asks the target about each direct child control that has a usable id. With disable_if_no_handler
// the update may also disable controls whose command nobody handles.
void CWnd::UpdateDialogControls(CCmdTarget* target, BOOL disable_if_no_handler) {
  ControlUpdate update{m_hWnd, target, disable_if_no_handler};
  ::EnumChildWindows(m_hWnd, &UpdateOneControl, reinterpret_cast<LPARAM>(&update));
}
