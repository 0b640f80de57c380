/*
 * Keeps a view in step with its frame, paints it, and adds scrolling on top. Creation, a click and
 * destruction update the frame's active view. Painting calls OnPrepareDC and then OnDraw, so a
 * scrolling view moves its drawing by overriding only the first. The scroll position is shared by
 * all the scrolling code: UpdateBars clamps it after a change of size or position, ScrollBy after
 * a scroll message.
 */
#include "platform/framework/view.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CView, CWnd)
IMPLEMENT_DYNAMIC(CScrollView, CView)

constexpr int MA_ACTIVATE = 1;

BOOL CView::PreCreateWindow(CREATESTRUCT& cs) {
  if (cs.lpszClass == nullptr) cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS);
  cs.style |= WS_CLIPSIBLINGS;
  return cs.lpszClass != nullptr;
}

// The view must be made with new, and no pointer to it may be used once its window is gone.
void CView::PostNcDestroy() { delete this; }

int CView::OnCreate(LPCREATESTRUCT cs) {
  // Returning -1 from WM_CREATE makes the window's creation fail, so a view that failed is not
  // made active.
  if (CWnd::OnCreate(cs) == -1) return -1;
  // The first view of a frame becomes its active view.
  CFrameWnd* frame = GetParentFrame();
  if (frame != nullptr && frame->GetActiveView() == nullptr) frame->SetActiveView(this, FALSE);
  return 0;
}

void CView::OnDestroy() {
  CFrameWnd* frame = GetParentFrame();
  // Cleared while the view still exists, because the object deletes itself later and the frame
  // would keep a dangling pointer.
  if (frame != nullptr && frame->GetActiveView() == this) frame->SetActiveView(nullptr, FALSE);
  CWnd::OnDestroy();
}

void CView::OnPaint() {
  CPaintDC dc(this);
  OnPrepareDC(&dc);
  OnDraw(&dc);
}

void CView::OnInitialUpdate() { Invalidate(TRUE); }

void CView::OnPrepareDC(CDC*, void*) {}

LRESULT CView::OnInitialUpdateMessage(WPARAM, LPARAM) {
  OnInitialUpdate();
  return 0;
}

LRESULT CView::OnMouseActivate(WPARAM, LPARAM) {
  LRESULT result = Default();
  CFrameWnd* frame = GetParentFrame();
  if (frame != nullptr) frame->SetActiveView(this);
  return result == 0 ? MA_ACTIVATE : result;
}

BEGIN_MESSAGE_MAP(CView, CWnd)
  ON_WM_CREATE()
  ON_WM_DESTROY()
  ON_WM_PAINT()
  ON_MESSAGE(WM_INITIALUPDATE, OnInitialUpdateMessage)
  ON_MESSAGE(WM_MOUSEACTIVATE, OnMouseActivate)
END_MESSAGE_MAP()

// Scrolling views.

const SIZE CScrollView::sizeDefault = {0, 0};

void CScrollView::SetScrollSizes(int map_mode, SIZE total, const SIZE& page, const SIZE& line) {
  total_ = total;
  page_ = page;
  // A zero takes the default for its own axis only: a total width of 1000 gives a page of 100 and
  // a line of 10.
  if (page_.cx == 0) page_.cx = total_.cx / 10;
  if (page_.cy == 0) page_.cy = total_.cy / 10;
  line_ = line;
  if (line_.cx == 0) line_.cx = page_.cx / 10;
  if (line_.cy == 0) line_.cy = page_.cy / 10;
  // Sizes may be set before the window exists; OnSize brings the bars up to date later.
  if (m_hWnd != nullptr) {
    UpdateBars();
    Invalidate(TRUE);
  }
}

void CScrollView::UpdateBars() {
  CRect client;
  GetClientRect(&client);
  // With a bar shown the client shrinks; measure against the window's full
  // client area so that the answer does not depend on the bars' last state.
  int width = client.Width() + ((GetStyle() & WS_VSCROLL) ? ::GetSystemMetrics(SM_CXVSCROLL) : 0);
  int height = client.Height() + ((GetStyle() & WS_HSCROLL) ? ::GetSystemMetrics(SM_CYHSCROLL) : 0);
  bool horizontal = total_.cx > width;
  bool vertical = total_.cy > height;
  // A bar on one axis takes room from the other, so both tests are repeated with the room reduced.
  if (horizontal) height -= ::GetSystemMetrics(SM_CYHSCROLL);
  if (vertical) width -= ::GetSystemMetrics(SM_CXVSCROLL);
  horizontal = total_.cx > width;
  vertical = total_.cy > height;
  position_.x = horizontal ? std::clamp(static_cast<int>(position_.x), 0, static_cast<int>(total_.cx) - width) : 0;
  position_.y = vertical ? std::clamp(static_cast<int>(position_.y), 0, static_cast<int>(total_.cy) - height) : 0;
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
  // The last position a bar reaches is nMax - nPage + 1: a total of 500 in a width of 200 gives
  // 499 - 200 + 1 = 300, the same limit as the clamp above. An empty range with no page hides the
  // bar.
  info.nMax = horizontal ? total_.cx - 1 : 0;
  info.nPage = horizontal ? static_cast<UINT>(width) : 0;
  info.nPos = position_.x;
  ::SetScrollInfo(m_hWnd, SB_HORZ, &info, TRUE);
  info.nMax = vertical ? total_.cy - 1 : 0;
  info.nPage = vertical ? static_cast<UINT>(height) : 0;
  info.nPos = position_.y;
  ::SetScrollInfo(m_hWnd, SB_VERT, &info, TRUE);
}

void CScrollView::ScrollToPosition(POINT position) {
  // May be out of range here; UpdateBars brings it back before the repaint.
  position_ = position;
  UpdateBars();
  Invalidate(TRUE);
}

void CScrollView::OnPrepareDC(CDC* dc, void* info) {
  // At position 40 the origin is -40, so the content's point 40 lands on the client's left or top
  // edge.
  dc->SetViewportOrg(-position_.x, -position_.y);
  CView::OnPrepareDC(dc, info);
}

void CScrollView::OnSize(UINT type, int cx, int cy) {
  CView::OnSize(type, cx, cy);
  UpdateBars();
}

void CScrollView::ScrollBy(int bar, UINT code, UINT thumb) {
  CRect client;
  GetClientRect(&client);
  bool horizontal = bar == SB_HORZ;
  int now = horizontal ? position_.x : position_.y;
  int page = horizontal ? page_.cx : page_.cy;
  int line = horizontal ? line_.cx : line_.cy;
  // Zero when everything fits, which also keeps the bounds of the clamp below in order.
  int last = std::max(0, static_cast<int>(horizontal ? total_.cx - client.Width() : total_.cy - client.Height()));
  int next = now;
  switch (code) {
    case SB_LINEUP: next = now - line; break;
    case SB_LINEDOWN: next = now + line; break;
    case SB_PAGEUP: next = now - page; break;
    case SB_PAGEDOWN: next = now + page; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: next = static_cast<int>(thumb); break;
    case SB_TOP: next = 0; break;
    case SB_BOTTOM: next = last; break;
    // SB_ENDSCROLL, sent when the user lets go, ends here and changes nothing.
    default: return;
  }
  next = std::clamp(next, 0, last);
  if (next == now) return;
  (horizontal ? position_.x : position_.y) = next;
  ::SetScrollPos(m_hWnd, bar, next, TRUE);
  Invalidate(TRUE);
}

void CScrollView::OnHScroll(UINT code, UINT position, CScrollBar* bar) {
  if (bar != nullptr && bar->m_hWnd != nullptr) return;  // a scroll-bar control's, not the view's
  ScrollBy(SB_HORZ, code, position);
}

void CScrollView::OnVScroll(UINT code, UINT position, CScrollBar* bar) {
  if (bar != nullptr && bar->m_hWnd != nullptr) return;
  ScrollBy(SB_VERT, code, position);
}

BEGIN_MESSAGE_MAP(CScrollView, CView)
  ON_WM_SIZE()
  ON_WM_HSCROLL()
  ON_WM_VSCROLL()
END_MESSAGE_MAP()
