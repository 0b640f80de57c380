/*
 * Lays out bars along the edges of a frame and moves them between docked and floating state.
 * During WM_SIZEPARENT a bar cuts its slice from a shared rectangle, so the order of the calls
 * decides which bar sits outermost. A dock bar does this for its rows as a whole and then places
 * the bars inside. A bar's m_pDockBar and its dock bar's rows_ describe the same membership and
 * must change together.
 */
#include "platform/framework/control_bars.h"
#include "platform/framework/toolbar.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CControlBar, CWnd)
IMPLEMENT_DYNAMIC(CDockBar, CControlBar)
IMPLEMENT_DYNCREATE(CMiniDockFrameWnd, CFrameWnd)

namespace {

bool AlignedHorizontally(DWORD style) { return (style & (CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM)) != 0; }

// Takes the bar's slice of the layout rectangle at its edge.
void TakeEdgeSlice(CWnd& bar, DWORD style, CSize size, AFX_SIZEPARENTPARAMS& layout) {
  // Here left means what remains of the client area. If it spans 0 to 400 and a top bar is 28
  // high, the slice is 0 to 28 and the remainder starts at 28; a higher bar gets at most what is
  // there.
  RECT& left = layout.rect;
  CRect slice = left;
  if (style & CBRS_ALIGN_TOP) {
    slice.bottom = std::min(left.bottom, left.top + size.cy);
    left.top = slice.bottom;
  } else if (style & CBRS_ALIGN_BOTTOM) {
    slice.top = std::max(left.top, left.bottom - size.cy);
    left.bottom = slice.top;
  } else if (style & CBRS_ALIGN_LEFT) {
    slice.right = std::min(left.right, left.left + size.cx);
    left.left = slice.right;
  } else if (style & CBRS_ALIGN_RIGHT) {
    slice.left = std::max(left.left, left.right - size.cx);
    left.right = slice.left;
  } else {
    return;
  }
  // Without bMove the rectangle still shrinks, so a caller can measure the layout without moving a
  // window.
  if (layout.bMove) bar.MoveWindow(slice.left, slice.top, slice.Width(), slice.Height(), TRUE);
}

}  // namespace

// Control bars.

CSize CControlBar::CalcFixedLayout(BOOL, BOOL) {
  CRect rect;
  GetWindowRect(&rect);
  return rect.Size();
}

void CControlBar::OnUpdateCmdUI(CFrameWnd*, BOOL) {}

BOOL CControlBar::IsFloating() const { return m_pDockBar != nullptr && m_pDockBar->m_bFloating; }

void CControlBar::PostNcDestroy() {
  // Only a bar allocated with new may set m_bAutoDelete; a bar that is a member, like
  // m_wndDockBar, must leave it FALSE.
  if (m_bAutoDelete) delete this;
}

LRESULT CControlBar::OnSizeParent(WPARAM, LPARAM lparam) {
  auto* layout = reinterpret_cast<AFX_SIZEPARENTPARAMS*>(lparam);
  // The style bit tells whether this bar is shown even while a parent is hidden, when
  // IsWindowVisible would be false.
  if (!(GetStyle() & WS_VISIBLE)) return 0;
  TakeEdgeSlice(*this, m_dwStyle, CalcFixedLayout(layout->bStretch, AlignedHorizontally(m_dwStyle)), *layout);
  return 0;
}

LRESULT CControlBar::OnIdleUpdateCmdUI(WPARAM wparam, LPARAM) {
  if (!IsWindowVisible()) return 0;
  // The dock site comes first, since the parent frame of a floating bar is its mini-frame.
  CFrameWnd* target = m_pDockSite != nullptr ? m_pDockSite : GetParentFrame();
  if (target != nullptr) OnUpdateCmdUI(target, static_cast<BOOL>(wparam));
  return 0;
}

void CControlBar::OnLButtonDblClk(UINT, CPoint point) {
  // Dock bars inherit this handler, so they are ruled out here.
  const bool may_dock = m_pDockSite != nullptr && (m_dwDockStyle & CBRS_ALIGN_ANY) != 0 &&
                        !IsKindOf(RUNTIME_CLASS(CDockBar));
  bool on_button = false;
  if (IsKindOf(RUNTIME_CLASS(CToolBar))) {
    const int count = static_cast<int>(SendMessage(TB_BUTTONCOUNT, 0, 0));
    for (int i = 0; i < count && !on_button; ++i) {
      CRect button;
      on_button = SendMessage(TB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&button)) != 0 &&
                  button.PtInRect(point);
    }
  }
  if (!may_dock || on_button) {
    Default();
    return;
  }
  if (IsFloating()) {
    m_pDockSite->DockControlBar(this);
  } else {
    CPoint at = point;
    ClientToScreen(&at);
    m_pDockSite->FloatControlBar(this, at, m_dwDockStyle & CBRS_ALIGN_ANY);
  }
}

BEGIN_MESSAGE_MAP(CControlBar, CWnd)
  ON_MESSAGE(WM_SIZEPARENT, OnSizeParent)
  ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUI)
  ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

// Dock bars.

BOOL CDockBar::Create(CWnd* parent, DWORD style, UINT id) {
  m_dwStyle = style;
  // The band is button face across the frame's width, also where no bar sits.
  LPCSTR band_class = AfxRegisterWndClass(CS_DBLCLKS, nullptr, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  return CWnd::Create(band_class, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, CRect(0, 0, 0, 0),
                      parent, id);
}

void CDockBar::DockControlBar(CControlBar* bar, const RECT* rect) {
  // The bar leaves its old dock bar first, even when that is this one, so it is not listed twice.
  if (bar->m_pDockBar != nullptr) bar->m_pDockBar->RemoveControlBar(bar);
  ::SetParent(bar->m_hWnd, m_hWnd);
  bar->m_pDockBar = this;
  // The bar takes over this dock bar's edge and keeps its other style bits: a top-aligned bar
  // becomes left-aligned in a left dock bar.
  bar->m_dwStyle = (bar->m_dwStyle & ~(CBRS_ALIGN_ANY | CBRS_FLOATING)) | (m_dwStyle & CBRS_ALIGN_ANY) |
                   (m_bFloating ? CBRS_FLOATING : 0);
  if (rect != nullptr) {
    // The row whose bars span the rectangle's top, at the place of its left edge.
    for (auto& row : rows_) {
      CRect first;
      row.front()->GetWindowRect(&first);
      if (rect->top >= first.top && rect->top < first.bottom) {
        auto at = row.begin();
        for (; at != row.end(); ++at) {
          CRect placed;
          (*at)->GetWindowRect(&placed);
          // With bars at 0, 100 and 200, a left edge of 120 goes before the one at 200; an equal
          // left edge goes after.
          if (placed.left > rect->left) break;
        }
        row.insert(at, bar);
        return;
      }
    }
  }
  rows_.push_back({bar});
}

void CDockBar::RemoveControlBar(CControlBar* bar) {
  for (auto row = rows_.begin(); row != rows_.end(); ++row) {
    auto found = std::find(row->begin(), row->end(), bar);
    if (found == row->end()) continue;
    row->erase(found);
    // Erasing invalidates the row iterator, so the loop ends at once.
    if (row->empty()) rows_.erase(row);
    break;
  }
  if (bar->m_pDockBar == this) bar->m_pDockBar = nullptr;
}

int CDockBar::GetDockedCount() const {
  int count = 0;
  for (const auto& row : rows_) count += static_cast<int>(row.size());
  return count;
}

// Widths add up within a row and heights across rows: a row of 100 × 28 and 60 × 24 above a row of
// 120 × 28 gives 160 × 56. Without visible bars the size is zero.
CSize CDockBar::CalcFixedLayout(BOOL, BOOL) {
  CSize total(0, 0);
  for (const auto& row : rows_) {
    int width = 0;
    int height = 0;
    for (CControlBar* bar : row) {
      if (!(bar->GetStyle() & WS_VISIBLE)) continue;
      CSize size = bar->CalcFixedLayout(FALSE, TRUE);
      width += size.cx;
      height = std::max(height, static_cast<int>(size.cy));
    }
    total.cx = std::max(total.cx, static_cast<LONG>(width));
    total.cy += height;
  }
  return total;
}

void CDockBar::LayOutRows(int width) {
  int y = 0;
  for (const auto& row : rows_) {
    int x = 0;
    int height = 0;
    for (CControlBar* bar : row) {
      // Hidden bars are skipped just as in CalcFixedLayout, so the rows fit the size computed
      // there.
      if (!(bar->GetStyle() & WS_VISIBLE)) continue;
      CSize size = bar->CalcFixedLayout(FALSE, TRUE);
      bar->MoveWindow(x, y, size.cx, size.cy, TRUE);
      x += size.cx;
      height = std::max(height, static_cast<int>(size.cy));
    }
    y += height;
  }
}

LRESULT CDockBar::OnSizeParent(WPARAM, LPARAM lparam) {
  auto* layout = reinterpret_cast<AFX_SIZEPARENTPARAMS*>(lparam);
  CSize size = CalcFixedLayout(layout->bStretch, TRUE);
  CRect before = layout->rect;
  TakeEdgeSlice(*this, m_dwStyle, size, *layout);
  if (layout->bMove) LayOutRows(before.Width());
  return 0;
}

// OnSizeParent is not virtual; this entry makes the dock bar's own version run instead of the
// inherited one.
BEGIN_MESSAGE_MAP(CDockBar, CControlBar)
  ON_MESSAGE(WM_SIZEPARENT, OnSizeParent)
END_MESSAGE_MAP()

// Mini-frames of floating bars.

BOOL CMiniDockFrameWnd::Create(CWnd* parent, DWORD bar_style) {
  if (!CreateEx(WS_EX_TOOLWINDOW, AfxRegisterWndClass(0), nullptr, WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 10, 10,
                parent ? parent->m_hWnd : nullptr, nullptr)) {
    return FALSE;
  }
  return m_wndDockBar.Create(this, bar_style & CBRS_ALIGN_ANY, AFX_IDW_DOCKBAR_FLOAT);
}

void CMiniDockFrameWnd::RecalcLayout(BOOL) {
  if (m_hWnd == nullptr || m_wndDockBar.m_hWnd == nullptr) return;
  // The mini-frame takes the size of its bar.
  CSize size = m_wndDockBar.CalcFixedLayout(FALSE, TRUE);
  // The adjusted rectangle can have a negative left and top, so only its width and height are
  // used; the window keeps its place.
  CRect outer(0, 0, size.cx, size.cy);
  ::AdjustWindowRectEx(&outer, GetStyle(), FALSE, GetExStyle());
  CRect now;
  GetWindowRect(&now);
  SetWindowPos(nullptr, 0, 0, outer.Width(), outer.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  m_wndDockBar.MoveWindow(0, 0, size.cx, size.cy, TRUE);
  m_wndDockBar.LayOutRows(size.cx);
}

// The window is not destroyed, as default WM_CLOSE handling would do, so the bars stay docked in
// it.
void CMiniDockFrameWnd::OnClose() {
  // Closing a floating bar hides it; it stays where it was.
  for (const auto& row : m_wndDockBar.rows_) {
    for (CControlBar* bar : row) {
      if (bar->m_pDockSite != nullptr) bar->m_pDockSite->ShowControlBar(bar, FALSE, FALSE);
    }
  }
}

BEGIN_MESSAGE_MAP(CMiniDockFrameWnd, CFrameWnd)
  ON_WM_CLOSE()
END_MESSAGE_MAP()
