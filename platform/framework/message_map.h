// Message maps: each class's static table of plain entries (message,
// notification code, id range, handler kind, handler), chained to its base
// class's table. A message or command is looked up from the most derived
// class to the root; the first matching entry's handler is called through
// the one dispatcher, which knows each handler kind's signature.
#pragma once

#include <bit>

#include "platform/framework/geometry.h"
#include "platform/framework/object.h"
#include "platform/framework/window_messages.h"

class CCmdTarget;
class CCmdUI;
class CDC;
class CMenu;
class CScrollBar;
class CWnd;

using AFX_PMSG = void (CCmdTarget::*)();

// Handlers are kept as one member-pointer type and called back as the type
// they were entered with; both have the same size and representation.
template <class To, class From>
inline To AfxHandlerCast(From handler) {
  static_assert(sizeof(To) == sizeof(From));
  return std::bit_cast<To>(handler);
}

// Handler kinds: the signature each entry's handler has.
enum AfxSig : UINT {
  AfxSig_end = 0,
  AfxSig_vv,        // void ()
  AfxSig_vw,        // void (UINT)             command ranges, WM_TIMER
  AfxSig_cmdui,     // void (CCmdUI*)          command-UI
  AfxSig_cmduiw,    // void (UINT, CCmdUI*)    command-UI ranges (unused id passed first)
  AfxSig_notify,    // void (NMHDR*, LRESULT*) notifications, reflected ones too
  AfxSig_notifyw,   // void (UINT, NMHDR*, LRESULT*) notification ranges
  AfxSig_notifyex,  // BOOL (UINT, NMHDR*, LRESULT*) notifications that may pass on (FALSE)
  AfxSig_lwl,       // LRESULT (WPARAM, LPARAM) user and any other messages
  AfxSig_is,        // int (LPCREATESTRUCT)    WM_CREATE
  AfxSig_vwii,      // void (UINT, int, int)   WM_SIZE
  AfxSig_vii,       // void (int, int)         WM_MOVE
  AfxSig_vwp,       // void (UINT, CPoint)     mouse buttons and moves
  AfxSig_bWww,      // BOOL (CWnd*, UINT, UINT) WM_SETCURSOR
  AfxSig_vwwW,      // void (UINT, UINT, CScrollBar*) WM_HSCROLL, WM_VSCROLL
  AfxSig_vwl,       // void (UINT, LPARAM)     WM_SYSCOMMAND
  AfxSig_hv,        // HCURSOR ()              WM_QUERYDRAGICON
  AfxSig_vPOS,      // void (WINDOWPOS*)       WM_WINDOWPOSCHANGED, WM_WINDOWPOSCHANGING
  AfxSig_vWp,       // void (CWnd*, CPoint)    WM_CONTEXTMENU
  AfxSig_bD,        // BOOL (CDC*)             WM_ERASEBKGND
  AfxSig_vwww,      // void (UINT, UINT, UINT) WM_KEYDOWN, WM_KEYUP, WM_CHAR
  AfxSig_vbw,       // void (BOOL, UINT)       WM_SHOWWINDOW
  AfxSig_vMwb,      // void (CMenu*, UINT, BOOL) WM_INITMENUPOPUP
  AfxSig_vwwh,      // void (UINT, UINT, HMENU) WM_MENUSELECT
  AfxSig_vOWNER,    // void (int, void*)       WM_DRAWITEM (control id, DRAWITEMSTRUCT*)
  AfxSig_bHELPINFO, // BOOL (void*)            WM_HELP (HELPINFO*)
  AfxSig_vW,        // void (CWnd*)            WM_SETFOCUS, WM_KILLFOCUS
  AfxSig_vwWb,      // void (UINT, CWnd*, BOOL) WM_ACTIVATE
};

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;  // WM_COMMAND, WM_NOTIFY, reflected or any window message
  UINT nCode;     // control or notification code; CN_UPDATE_COMMAND_UI for command-UI
  UINT nID;       // first control or command id (0 for window messages)
  UINT nLastID;   // last id of a range (== nID otherwise)
  UINT nSig;      // AfxSig
  AFX_PMSG pfn;
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

// Command codes passed to OnCmdMsg: a WM_COMMAND notification code in the
// low word and 0 above it; for WM_NOTIFY the code and WM_NOTIFY above it.
constexpr int CN_COMMAND = 0;
constexpr int CN_UPDATE_COMMAND_UI = -1;

struct AFX_NOTIFY {
  LRESULT* pResult;
  NMHDR* pNMHDR;
};

// Where a command went, filled by OnCmdMsg when asked (command-UI probing).
struct AFX_CMDHANDLERINFO {
  CCmdTarget* pTarget;
  AFX_PMSG pmf;
};

class CCmdTarget : public CObject {
  DECLARE_DYNAMIC(CCmdTarget)

 public:
  // Looks the command up in this object's map chain and runs the handler;
  // TRUE when a handler was found (and, with handler_info, not run).
  virtual BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info);

  // The entry for (message, code, id) in a map chain, or NULL.
  static const AFX_MSGMAP_ENTRY* FindMessageEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id);

  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;

 protected:
  // Calls a command or notification handler of this object.
  BOOL DispatchCmdMsg(UINT id, int code, const AFX_MSGMAP_ENTRY* entry, void* extra);
};

// What a command-UI handler changes: the state of one menu item, toolbar
// button or other user-interface element of a command. Each kind of element
// overrides the setters.
class CCmdUI {
 public:
  UINT m_nID = 0;
  UINT m_nIndex = 0;
  UINT m_nIndexMax = 0;
  CMenu* m_pMenu = nullptr;
  CMenu* m_pSubMenu = nullptr;
  CWnd* m_pOther = nullptr;
  BOOL m_bEnableChanged = FALSE;
  BOOL m_bContinueRouting = FALSE;

  virtual ~CCmdUI() = default;
  virtual void Enable(BOOL on = TRUE);
  virtual void SetCheck(int check = 1);
  virtual void SetRadio(BOOL on = TRUE);
  virtual void SetText(LPCSTR text);
  void ContinueRouting() { m_bContinueRouting = TRUE; }
  // Asks the target chain for the element's state; disables it when no
  // handler exists and disable_if_no_handler is set. TRUE when a handler ran.
  BOOL DoUpdate(CCmdTarget* target, BOOL disable_if_no_handler);
};

// Declaring and defining a class's map.
#define DECLARE_MESSAGE_MAP()                        \
 public:                                             \
  static const AFX_MSGMAP* GetThisMessageMap();      \
  const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                     \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                  \
    using ThisClass [[maybe_unused]] = theClass;                                                      \
    using TheBaseClass = baseClass;                                                  \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                            \
  {0, 0, 0, 0, AfxSig_end, nullptr}};                                                \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                                \
  }

// A notification code as entries keep it: its low 16 bits.
#define AFX_CODE_(code) static_cast<UINT>(static_cast<WORD>(code))
// Handler conversions: each checks the handler's signature at compile time.
#define AFX_HANDLER_(signature, member) \
  AfxHandlerCast<AFX_PMSG>(static_cast<signature>(&ThisClass::member))

#define ON_COMMAND(id, fn) {WM_COMMAND, CN_COMMAND, static_cast<UINT>(id), static_cast<UINT>(id), AfxSig_vv, \
  AFX_HANDLER_(void (CCmdTarget::*)(), fn)},
#define ON_COMMAND_RANGE(id, idLast, fn) {WM_COMMAND, CN_COMMAND, static_cast<UINT>(id), static_cast<UINT>(idLast), \
  AfxSig_vw, AFX_HANDLER_(void (CCmdTarget::*)(UINT), fn)},
#define ON_UPDATE_COMMAND_UI(id, fn) {WM_COMMAND, AFX_CODE_(CN_UPDATE_COMMAND_UI), static_cast<UINT>(id), \
  static_cast<UINT>(id), AfxSig_cmdui, AFX_HANDLER_(void (CCmdTarget::*)(CCmdUI*), fn)},
#define ON_UPDATE_COMMAND_UI_RANGE(id, idLast, fn) {WM_COMMAND, AFX_CODE_(CN_UPDATE_COMMAND_UI), \
  static_cast<UINT>(id), static_cast<UINT>(idLast), AfxSig_cmdui, AFX_HANDLER_(void (CCmdTarget::*)(CCmdUI*), fn)},
#define ON_CONTROL(code, id, fn) {WM_COMMAND, AFX_CODE_(code), static_cast<UINT>(id), static_cast<UINT>(id), \
  AfxSig_vv, AFX_HANDLER_(void (CCmdTarget::*)(), fn)},
#define ON_CONTROL_RANGE(code, id, idLast, fn) {WM_COMMAND, AFX_CODE_(code), static_cast<UINT>(id), \
  static_cast<UINT>(idLast), AfxSig_vw, AFX_HANDLER_(void (CCmdTarget::*)(UINT), fn)},
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_NOTIFY(code, id, fn) {WM_NOTIFY, AFX_CODE_(code), static_cast<UINT>(id), static_cast<UINT>(id), \
  AfxSig_notify, AFX_HANDLER_(void (CCmdTarget::*)(NMHDR*, LRESULT*), fn)},
#define ON_NOTIFY_RANGE(code, id, idLast, fn) {WM_NOTIFY, AFX_CODE_(code), static_cast<UINT>(id), \
  static_cast<UINT>(idLast), AfxSig_notifyw, AFX_HANDLER_(void (CCmdTarget::*)(UINT, NMHDR*, LRESULT*), fn)},
#define ON_NOTIFY_EX(code, id, fn) {WM_NOTIFY, AFX_CODE_(code), static_cast<UINT>(id), static_cast<UINT>(id), \
  AfxSig_notifyex, AFX_HANDLER_(BOOL (CCmdTarget::*)(UINT, NMHDR*, LRESULT*), fn)},
#define ON_NOTIFY_EX_RANGE(code, id, idLast, fn) {WM_NOTIFY, AFX_CODE_(code), static_cast<UINT>(id), \
  static_cast<UINT>(idLast), AfxSig_notifyex, AFX_HANDLER_(BOOL (CCmdTarget::*)(UINT, NMHDR*, LRESULT*), fn)},
#define ON_NOTIFY_REFLECT(code, fn) {WM_REFLECT_BASE + WM_NOTIFY, AFX_CODE_(code), 0, 0, AfxSig_notify, \
  AFX_HANDLER_(void (CCmdTarget::*)(NMHDR*, LRESULT*), fn)},
#define ON_CONTROL_REFLECT(code, fn) {WM_REFLECT_BASE + WM_COMMAND, AFX_CODE_(code), 0, 0, AfxSig_vv, \
  AFX_HANDLER_(void (CCmdTarget::*)(), fn)},
#define ON_MESSAGE(message, fn) {static_cast<UINT>(message), 0, 0, 0, AfxSig_lwl, \
  AFX_HANDLER_(LRESULT (CCmdTarget::*)(WPARAM, LPARAM), fn)},

// Window messages, with the framework's handler names.
#define AFX_WM_(message, sig, signature, fn) {message, 0, 0, 0, sig, AFX_HANDLER_(signature, fn)},
#define ON_WM_CREATE() AFX_WM_(WM_CREATE, AfxSig_is, int (CWnd::*)(LPCREATESTRUCT), OnCreate)
#define ON_WM_DESTROY() AFX_WM_(WM_DESTROY, AfxSig_vv, void (CWnd::*)(), OnDestroy)
#define ON_WM_CLOSE() AFX_WM_(WM_CLOSE, AfxSig_vv, void (CWnd::*)(), OnClose)
#define ON_WM_PAINT() AFX_WM_(WM_PAINT, AfxSig_vv, void (CWnd::*)(), OnPaint)
#define ON_WM_TIMER() AFX_WM_(WM_TIMER, AfxSig_vw, void (CWnd::*)(UINT), OnTimer)
#define ON_WM_SIZE() AFX_WM_(WM_SIZE, AfxSig_vwii, void (CWnd::*)(UINT, int, int), OnSize)
#define ON_WM_MOVE() AFX_WM_(WM_MOVE, AfxSig_vii, void (CWnd::*)(int, int), OnMove)
#define ON_WM_SETCURSOR() AFX_WM_(WM_SETCURSOR, AfxSig_bWww, BOOL (CWnd::*)(CWnd*, UINT, UINT), OnSetCursor)
#define ON_WM_LBUTTONDOWN() AFX_WM_(WM_LBUTTONDOWN, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_WM_(WM_LBUTTONUP, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() AFX_WM_(WM_LBUTTONDBLCLK, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() AFX_WM_(WM_RBUTTONDOWN, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnRButtonDown)
#define ON_WM_RBUTTONUP() AFX_WM_(WM_RBUTTONUP, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnRButtonUp)
#define ON_WM_MOUSEMOVE() AFX_WM_(WM_MOUSEMOVE, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnMouseMove)
#define ON_WM_HSCROLL() AFX_WM_(WM_HSCROLL, AfxSig_vwwW, void (CWnd::*)(UINT, UINT, CScrollBar*), OnHScroll)
#define ON_WM_VSCROLL() AFX_WM_(WM_VSCROLL, AfxSig_vwwW, void (CWnd::*)(UINT, UINT, CScrollBar*), OnVScroll)
#define ON_WM_SYSCOMMAND() AFX_WM_(WM_SYSCOMMAND, AfxSig_vwl, void (CWnd::*)(UINT, LPARAM), OnSysCommand)
#define ON_WM_QUERYDRAGICON() AFX_WM_(framework::kQueryDragIconMessage, AfxSig_hv, HCURSOR (CWnd::*)(), OnQueryDragIcon)
#define ON_WM_WINDOWPOSCHANGED() \
  AFX_WM_(WM_WINDOWPOSCHANGED, AfxSig_vPOS, void (CWnd::*)(WINDOWPOS*), OnWindowPosChanged)
#define ON_WM_CONTEXTMENU() AFX_WM_(WM_CONTEXTMENU, AfxSig_vWp, void (CWnd::*)(CWnd*, CPoint), OnContextMenu)
#define ON_WM_ERASEBKGND() AFX_WM_(WM_ERASEBKGND, AfxSig_bD, BOOL (CWnd::*)(CDC*), OnEraseBkgnd)
#define ON_WM_KEYDOWN() AFX_WM_(WM_KEYDOWN, AfxSig_vwww, void (CWnd::*)(UINT, UINT, UINT), OnKeyDown)
#define ON_WM_SHOWWINDOW() AFX_WM_(WM_SHOWWINDOW, AfxSig_vbw, void (CWnd::*)(BOOL, UINT), OnShowWindow)
#define ON_WM_SYSCOLORCHANGE() AFX_WM_(WM_SYSCOLORCHANGE, AfxSig_vv, void (CWnd::*)(), OnSysColorChange)
#define ON_WM_INITMENUPOPUP() \
  AFX_WM_(WM_INITMENUPOPUP, AfxSig_vMwb, void (CWnd::*)(CMenu*, UINT, BOOL), OnInitMenuPopup)
#define ON_WM_MENUSELECT() AFX_WM_(WM_MENUSELECT, AfxSig_vwwh, void (CWnd::*)(UINT, UINT, HMENU), OnMenuSelect)
#define ON_WM_DRAWITEM() AFX_WM_(WM_DRAWITEM, AfxSig_vOWNER, void (CWnd::*)(int, void*), OnDrawItem)
#define ON_WM_HELPINFO() AFX_WM_(WM_HELP, AfxSig_bHELPINFO, BOOL (CWnd::*)(void*), OnHelpInfo)
#define ON_WM_SETFOCUS() AFX_WM_(WM_SETFOCUS, AfxSig_vW, void (CWnd::*)(CWnd*), OnSetFocus)
#define ON_WM_KILLFOCUS() AFX_WM_(WM_KILLFOCUS, AfxSig_vW, void (CWnd::*)(CWnd*), OnKillFocus)
#define ON_WM_ACTIVATE() AFX_WM_(WM_ACTIVATE, AfxSig_vwWb, void (CWnd::*)(UINT, CWnd*, BOOL), OnActivate)
