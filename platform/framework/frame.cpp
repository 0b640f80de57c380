/*
 * Keeps a frame window's view, bars, prompts and docking together. OnCreate makes the view and
 * lays the frame out; size changes and docking come back to RecalcLayout, where RepositionBars
 * passes one rectangle from bar to bar through WM_SIZEPARENT and gives the pane what is left.
 * Commands go through the active view, which OnDestroy clears. EnableDocking has to make the dock
 * bars before DockControlBar can use them. The object deletes itself in PostNcDestroy, so it must
 * come from new and must not be touched after its window has gone.
 */
#include "platform/framework/frame.h"

#include <algorithm>
#include <cstring>

#include "platform/framework/app.h"
#include "platform/framework/control_bars.h"
#include "platform/framework/menu.h"
#include "platform/framework/module_state.h"
#include "platform/framework/view.h"

IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)

const CRect CFrameWnd::rectDefault(CW_USEDEFAULT, CW_USEDEFAULT, 0, 0);

CFrameWnd::~CFrameWnd() = default;

BOOL CFrameWnd::Create(LPCSTR class_name, LPCSTR window_name, DWORD style, const RECT& rect, CWnd* parent,
                       LPCSTR menu_name, DWORD ex_style, CCreateContext* context) {
  HMENU menu = nullptr;
  if (menu_name != nullptr) {
    CMenu loaded;
    if (!loaded.LoadMenu(menu_name)) {
      // No window exists yet to bring WM_NCDESTROY, so the object's end is called by hand. The
      // caller must drop its pointer after this failure.
      PostNcDestroy();
      return FALSE;
    }
    // Detached so that the local CMenu does not destroy the handle on leaving the block; the
    // window takes the menu over.
    menu = loaded.Detach();
  }
  // For the default rectangle the subtraction would overflow, since CW_USEDEFAULT is the lowest
  // int; the marker is passed on instead. A rectangle from 10 to 110 gives a width of 100.
  int width = rect.left == CW_USEDEFAULT ? CW_USEDEFAULT : rect.right - rect.left;
  int height = rect.left == CW_USEDEFAULT ? CW_USEDEFAULT : rect.bottom - rect.top;
  create_context_ = context;
  BOOL made = CreateEx(ex_style, class_name, window_name, style, rect.left, rect.top, width, height,
                       parent ? parent->m_hWnd : nullptr, menu, context);
  // The object may have deleted itself after a failed creation, so from here on the code uses
  // locals alone.
  if (!made && menu != nullptr) {
    CMenu unused;
    unused.Attach(menu);
  }
  return made;
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCT& cs) {
  // CS_DBLCLKS is needed for the window to receive double-click messages.
  if (cs.lpszClass == nullptr) cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS);
  return cs.lpszClass != nullptr;
}

int CFrameWnd::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  auto* context = static_cast<CCreateContext*>(cs->lpCreateParams);
  // The client comes before the layout, so that RepositionBars finds the pane to size. Returning
  // -1 makes the window's creation fail.
  if (!OnCreateClient(cs, context)) return -1;
  RecalcLayout();
  return 0;
}

BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) {
  // Without a context or a view class the frame is still made, just with no view.
  if (context != nullptr && context->m_pNewViewClass != nullptr) return CreateView(context) != nullptr;
  return TRUE;
}

CWnd* CFrameWnd::CreateView(CCreateContext* context, UINT id) {
  CObject* object = context->m_pNewViewClass->CreateObject();
  // CreateObject may give nothing or an object that is not a window; deleting a null pointer does
  // nothing, so one branch serves both.
  if (object == nullptr || !object->IsKindOf(RUNTIME_CLASS(CWnd))) {
    delete object;
    return nullptr;
  }
  auto* view = static_cast<CWnd*>(object);
  // A view that fails deletes itself when its window went through
  // WM_NCDESTROY; one that never got a window is deleted here.
  if (!view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(0, 0, 0, 0), this, id, context)) {
    return nullptr;
  }
  // A view over a control class missed its own WM_CREATE (it was subclassed
  // after): it becomes the active view here.
  if (GetActiveView() == nullptr && view->IsKindOf(RUNTIME_CLASS(CView))) SetActiveView(static_cast<CView*>(view));
  return view;
}

void CFrameWnd::InitialUpdateFrame(void* document, BOOL make_visible) {
  // The active view is settled before the views get their initial update, and the frame is shown
  // last, so they can fill themselves before the first paint.
  if (GetActiveView() == nullptr) {
    CWnd* pane = CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, AFX_IDW_PANE_FIRST));
    if (pane != nullptr && pane->IsKindOf(RUNTIME_CLASS(CView))) SetActiveView(static_cast<CView*>(pane), FALSE);
  }
  SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE);
  if (make_visible) {
    ShowWindow(SW_SHOW);
    UpdateWindow();
  }
}

void CFrameWnd::SetActiveView(CView* view, BOOL notify) { m_pViewActive = view; }

BOOL CFrameWnd::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info) {
  // The active view first, then the frame, then the application.
  CView* view = GetActiveView();
  // The first handler that returns TRUE ends the search: a command known to both view and frame
  // runs in the view.
  if (view != nullptr && view->OnCmdMsg(id, code, extra, handler_info)) return TRUE;
  if (CWnd::OnCmdMsg(id, code, extra, handler_info)) return TRUE;
  CWinApp* app = AfxGetApp();
  return app != nullptr && app->OnCmdMsg(id, code, extra, handler_info);
}

void CFrameWnd::PostNcDestroy() { delete this; }

void CFrameWnd::OnDestroy() {
  CWnd::OnDestroy();
  // WM_DESTROY reaches the frame before its children, so the pointer is dropped while the view is
  // still there and later commands cannot reach a dead one.
  m_pViewActive = nullptr;
}

void CFrameWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  // A minimized frame has no useful client area, and laying out then would squeeze the pane to
  // nothing.
  if (type != SIZE_MINIMIZED) RecalcLayout();
}

namespace {

struct BarLayout {
  HWND frame;
  UINT first;
  UINT last;
  AFX_SIZEPARENTPARAMS* layout;
};

BOOL CALLBACK LayOutOneBar(HWND child, LPARAM context) {
  auto* bars = reinterpret_cast<BarLayout*>(context);
  // The enumeration also reaches bars inside a dock bar; those are not the frame's to place.
  if (::GetParent(child) != bars->frame) return TRUE;
  UINT id = static_cast<UINT>(::GetDlgCtrlID(child));
  if (id >= bars->first && id <= bars->last && (::GetWindowLongA(child, GWL_STYLE) & WS_VISIBLE)) {
    ::SendMessageA(child, WM_SIZEPARENT, 0, reinterpret_cast<LPARAM>(bars->layout));
  }
  return TRUE;
}

}  // namespace

// Order decides the result, because a bar sees what the earlier ones left. If a top bar takes 30
// from an 800 by 600 client and a status bar 20, the pane gets 800 by 550 at (0, 30).
void CFrameWnd::RepositionBars(UINT first, UINT last, UINT pane_id) {
  AFX_SIZEPARENTPARAMS layout{};
  ::GetClientRect(m_hWnd, &layout.rect);
  layout.bStretch = TRUE;
  layout.bMove = TRUE;
  // The top and bottom dock bars come first so that they span the width;
  // then any other bar in creation order.
  for (UINT dock : {AFX_IDW_DOCKBAR_TOP, AFX_IDW_DOCKBAR_BOTTOM, AFX_IDW_DOCKBAR_LEFT, AFX_IDW_DOCKBAR_RIGHT}) {
    HWND bar = ::GetDlgItem(m_hWnd, static_cast<int>(dock));
    if (bar != nullptr && (::GetWindowLongA(bar, GWL_STYLE) & WS_VISIBLE)) ::SendMessageA(bar, WM_SIZEPARENT, 0, reinterpret_cast<LPARAM>(&layout));
  }
  // The remaining bars are visited in two id ranges, below and above the dock bars, so that no
  // dock bar takes its strip twice. The split relies on the top dock bar having the lowest of the
  // four ids and the bottom one the highest.
  BarLayout bars{m_hWnd, first, last, &layout};
  // Dock bars are skipped here: they were laid out above.
  bars.last = std::min(last, AFX_IDW_DOCKBAR_TOP - 1);
  ::EnumChildWindows(m_hWnd, &LayOutOneBar, reinterpret_cast<LPARAM>(&bars));
  if (last > AFX_IDW_DOCKBAR_BOTTOM) {
    bars.first = AFX_IDW_DOCKBAR_BOTTOM + 1;
    bars.last = last;
    ::EnumChildWindows(m_hWnd, &LayOutOneBar, reinterpret_cast<LPARAM>(&bars));
  }
  HWND pane = ::GetDlgItem(m_hWnd, static_cast<int>(pane_id));
  if (pane != nullptr) {
    // In a small frame the bars can take more than there is; the size is then held at zero instead
    // of going negative.
    const RECT& r = layout.rect;
    ::MoveWindow(pane, r.left, r.top, std::max(0, static_cast<int>(r.right - r.left)),
                 std::max(0, static_cast<int>(r.bottom - r.top)), TRUE);
  }
}

void CFrameWnd::RecalcLayout(BOOL notify) {
  // Callers may change bars before the frame has its window; there is nothing to lay out then.
  if (m_hWnd == nullptr) return;
  RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, AFX_IDW_PANE_FIRST);
}

CControlBar* CFrameWnd::GetControlBar(UINT id) const {
  CWnd* bar = CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, static_cast<int>(id)));
  if (bar != nullptr && bar->IsKindOf(RUNTIME_CLASS(CControlBar))) return static_cast<CControlBar*>(bar);
  // A docked bar is a child of its dock bar.
  for (UINT dock : {AFX_IDW_DOCKBAR_TOP, AFX_IDW_DOCKBAR_BOTTOM, AFX_IDW_DOCKBAR_LEFT, AFX_IDW_DOCKBAR_RIGHT}) {
    HWND dock_bar = ::GetDlgItem(m_hWnd, static_cast<int>(dock));
    if (dock_bar == nullptr) continue;
    bar = CWnd::FromHandlePermanent(::GetDlgItem(dock_bar, static_cast<int>(id)));
    if (bar != nullptr && bar->IsKindOf(RUNTIME_CLASS(CControlBar))) return static_cast<CControlBar*>(bar);
  }
  return nullptr;
}

void CFrameWnd::ShowControlBar(CControlBar* bar, BOOL show, BOOL delay) {
  if (bar == nullptr) return;
  // SW_SHOWNA shows the bar without taking the activation from the current window.
  bar->ShowWindow(show ? SW_SHOWNA : SW_HIDE);
  CWnd* parent = bar->GetParent();
  // A floating bar's mini-frame shows and hides with it.
  if (parent != nullptr && parent->IsKindOf(RUNTIME_CLASS(CDockBar))) {
    auto* dock_bar = static_cast<CDockBar*>(parent);
    if (dock_bar->m_bFloating) dock_bar->GetParent()->ShowWindow(show ? SW_SHOWNA : SW_HIDE);
  }
  // With delay set the caller lays out itself, so that several bars can change with one layout.
  if (!delay) RecalcLayout();
}

void CFrameWnd::GetMessageString(UINT id, CString& message) const {
  CString text;
  text.LoadString(id);
  // A command string holds the prompt, a line feed and the tip: "Open a file\nOpen" gives "Open a
  // file" here. Without a line feed the whole string is the prompt.
  int line_feed = text.Find('\n');
  message = line_feed < 0 ? text : text.Left(line_feed);
}

CWnd* CFrameWnd::GetMessageBar() const { return CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, AFX_IDW_STATUS_BAR)); }

void CFrameWnd::SetMessageText(LPCSTR text) { SendMessage(WM_SETMESSAGESTRING, 0, reinterpret_cast<LPARAM>(text)); }

void CFrameWnd::SetMessageText(UINT id) { SendMessage(WM_SETMESSAGESTRING, id, 0); }

LRESULT CFrameWnd::OnSetMessageString(WPARAM wparam, LPARAM lparam) {
  CWnd* bar = GetMessageBar();
  if (bar == nullptr) return 0;
  CString message;
  // A text wins over an id, and with neither the bar is cleared.
  if (lparam != 0) {
    message = reinterpret_cast<LPCSTR>(lparam);
  } else if (wparam != 0) {
    GetMessageString(static_cast<UINT>(wparam), message);
  }
  shown_prompt_ = static_cast<UINT>(wparam);
  bar->SetWindowText(message);
  return 0;
}

void CFrameWnd::OnMenuSelect(UINT item, UINT flags, HMENU menu) {
  // The menu closing (0xFFFF, no menu) brings the idle prompt back.
  if (flags == 0xFFFF && menu == nullptr) {
    SetMessageText(AFX_IDS_IDLEMESSAGE);
  } else if (!(flags & (MF_POPUP | MF_SEPARATOR)) && item != 0) {
    // For a submenu the item is a position and not a command id, and a separator has no command,
    // so both leave the prompt as it was.
    SetMessageText(item);
  }
}

BOOL CFrameWnd::OnToolTipText(UINT, NMHDR* header, LRESULT* result) {
  auto* info = reinterpret_cast<NMTTDISPINFOA*>(header);
  UINT id = static_cast<UINT>(header->idFrom);
  // With this flag idFrom is the control's window handle, so the command id has to be read from
  // that window.
  if (info->uFlags & TTF_IDISHWND) id = static_cast<UINT>(::GetDlgCtrlID(reinterpret_cast<HWND>(header->idFrom)));
  if (id == 0) return FALSE;
  // The tip is the part of the command's string after the line feed.
  CString text;
  text.LoadString(id);
  int line_feed = text.Find('\n');
  // "Open a file\nOpen" gives "Open"; a string without a line feed gives an empty tip.
  CString tip = line_feed < 0 ? CString() : text.Mid(line_feed + 1);
  // The copy is cut to leave room for the closing zero. It goes into the structure's own buffer
  // because the local string ends with this call.
  int length = std::min(tip.GetLength(), kToolTipTextCapacity - 1);
  std::memcpy(info->szText, static_cast<LPCSTR>(tip), static_cast<size_t>(length));
  info->szText[length] = '\0';
  info->lpszText = info->szText;
  *result = 0;
  return TRUE;
}

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
  ON_WM_CREATE()
  ON_WM_SIZE()
  ON_WM_DESTROY()
  ON_WM_INITMENUPOPUP()
  ON_WM_MENUSELECT()
  ON_MESSAGE(WM_SETMESSAGESTRING, OnSetMessageString)
  ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUI)
  ON_NOTIFY_EX_RANGE(TTN_NEEDTEXT, 0, 0xFFFF, OnToolTipText)
END_MESSAGE_MAP()

// Docking.

namespace {

struct DockEdge {
  DWORD align;
  UINT id;
};
// The order matters: DockControlBar takes the first edge that fits, so top is preferred, then
// bottom, left and right.
constexpr DockEdge kDockEdges[] = {{CBRS_ALIGN_TOP, AFX_IDW_DOCKBAR_TOP},
                                   {CBRS_ALIGN_BOTTOM, AFX_IDW_DOCKBAR_BOTTOM},
                                   {CBRS_ALIGN_LEFT, AFX_IDW_DOCKBAR_LEFT},
                                   {CBRS_ALIGN_RIGHT, AFX_IDW_DOCKBAR_RIGHT}};

}  // namespace

void CFrameWnd::EnableDocking(DWORD dock_style) {
  dock_style_ |= dock_style & CBRS_ALIGN_ANY;
  for (const DockEdge& edge : kDockEdges) {
    // Repeated calls add edges, and an edge that already has its dock bar is not given a second
    // one.
    if (!(dock_style & edge.align) || GetDockBar(edge.id) != nullptr) continue;
    auto* dock_bar = new CDockBar;
    dock_bar->m_bAutoDelete = TRUE;
    if (!dock_bar->Create(this, edge.align, edge.id)) delete dock_bar;
  }
}

CWnd* CFrameWnd::GetDockBar(UINT dock_bar_id) const {
  return CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, static_cast<int>(dock_bar_id)));
}

void CFrameWnd::DockControlBar(CControlBar* bar, UINT dock_bar_id, const RECT* rect) {
  if (bar == nullptr) return;
  // Zero asks for the first edge that both the bar and the frame allow: a bar for left and right
  // in a frame with four edges goes left. With no common edge the id stays zero.
  if (dock_bar_id == 0) {
    for (const DockEdge& edge : kDockEdges) {
      if ((bar->m_dwDockStyle & edge.align) && (dock_style_ & edge.align)) {
        dock_bar_id = edge.id;
        break;
      }
    }
  }
  CWnd* found = GetDockBar(dock_bar_id);
  if (found == nullptr || !found->IsKindOf(RUNTIME_CLASS(CDockBar))) return;
  auto* dock_bar = static_cast<CDockBar*>(found);
  // Read before docking, which moves the bar to its new dock bar.
  CDockBar* previous = bar->m_pDockBar;
  dock_bar->DockControlBar(bar, rect);
  bar->m_pDockSite = this;
  // A mini-frame left without bars goes.
  if (previous != nullptr && previous != dock_bar && previous->m_bFloating && previous->GetDockedCount() == 0) {
    previous->GetParent()->DestroyWindow();
  }
  RecalcLayout();
}

void CFrameWnd::FloatControlBar(CControlBar* bar, CPoint point, DWORD style) {
  if (bar == nullptr) return;
  // A bar that already floats just has its mini-frame moved; the style is not applied to it.
  if (bar->IsFloating()) {
    bar->m_pDockBar->GetParent()->SetWindowPos(nullptr, point.x, point.y, 0, 0,
                                                SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  auto* mini_frame = new CMiniDockFrameWnd;
  if (!mini_frame->Create(this, style)) return;  // a failed window deleted its object
  bar->m_pDockSite = this;
  mini_frame->m_wndDockBar.DockControlBar(bar, nullptr);
  // The mini-frame is placed and laid out while still hidden, so it does not appear elsewhere
  // first.
  mini_frame->SetWindowPos(nullptr, point.x, point.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  mini_frame->RecalcLayout();
  // A hidden bar keeps its new mini-frame hidden too.
  mini_frame->ShowWindow((bar->GetStyle() & WS_VISIBLE) ? SW_SHOWNA : SW_HIDE);
  // Gives the strip that the bar left back to the pane.
  RecalcLayout();
}
