// The page view's watermark: hit targets after every paint, and drag mode's
// mouse handling that moves the watermark to a free place on its placement
// rectangle.
#include <algorithm>
#include <cstdint>

#include "app/preview_app.h"
#include "frame/main_frame.h"
#include "frame/page_view.h"
#include "layout/watermark_geometry.h"
#include "platform/framework/module_state.h"
#include "platform/ui/icons.h"
#include "platform/ui/input.h"
#include "platform/ui/screen.h"
#include "platform/ui/shell.h"

namespace peekview {

namespace {

constexpr UINT kOutsideDropCursor = 166;
constexpr DWORD kOutsideBeepHertz = 546;
constexpr DWORD kOutsideBeepMilliseconds = 200;

// The right and bottom edges lie outside, so a rectangle without width or height holds no point.
bool Holds(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

RECT Moved(const RECT& r, LONG dx, LONG dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// Rectangles that do not meet give one without area instead of an inverted one: spans 0 to 10 and
// 20 to 30 give left 20 and right 10, and right is then raised to 20.
RECT Intersection(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

}  // namespace

// Pairs the watermark's rectangle (First) with the zoomed placement rectangle it is dragged in
// (Second). The list is emptied before the page is looked up, so without a current page nothing
// can be hit. Skipped placements leave no gap, so a target's index need not be its placement's.
void CPageView::BuildWatermarkTargets() {
  watermark_targets_.clear();
  CPreviewApp& app = PreviewApp();
  const CPreviewPage* page = app.pages.FindPage(app.current_page);
  if (page == nullptr) return;
  const int per_sheet = std::min<int>(4, static_cast<int>(app.pages.JobInfo().pages_per_sheet));
  const POINT o = app.page_origin;
  for (int i = 0; i < per_sheet; ++i) {
    const RECT zoomed = ZoomScale(page->PlacementRect(i), false);
    // A placement without area takes no drop: its container has no width to divide by.
    if (zoomed.right == zoomed.left || zoomed.bottom == zoomed.top) continue;
    const RECT container = Moved(zoomed, o.x, o.y);
    watermark_targets_.push_back(std::make_unique<CPreviewArea>(2, 0, app.watermark_rects[i], container));
  }
}

RECT CPageView::ClientLessScrollBars() const {
  CRect client;
  GetClientRect(&client);
  return RECT{client.left, client.top, client.right - GetSystemMetrics(SM_CXVSCROLL),
              client.bottom - GetSystemMetrics(SM_CYHSCROLL)};
}

// A negative entry_index means there is no watermark to hit. Targets are kept in view coordinates,
// hence the conversion before the test against a client point.
int CPageView::HitWatermark(int x, int y) const {
  if (PreviewApp().watermark.entry_index < 0) return 0;
  const RECT visible = ClientLessScrollBars();
  for (const auto& target : watermark_targets_) {
    if (Holds(Intersection(ToClient(target->First()), visible), POINT{x, y})) return 1;
  }
  return 0;
}

// Sets the state StartWatermarkDrag depends on: a drag begins only from state 1. During a drag the
// cursor is left to MoveWatermarkDrag.
void CPageView::WatermarkHover(CPoint point) {
  if (drag_active_ != 0) return;
  CPreviewApp& app = PreviewApp();
  if (HitWatermark(point.x, point.y) != 0) {
    app.cursor_override = LoadCursorA(nullptr, IDC_CROSS);
    cursor_state_ = 1;
  } else {
    app.cursor_override = nullptr;
    cursor_state_ = 0;
  }
}

void CPageView::StartWatermarkDrag(CPoint point) {
  if (HitWatermark(point.x, point.y) == 0) {
    drag_active_ = 0;
    return;
  }
  if (cursor_state_ != 1) return;
  const CPreviewArea* hit = nullptr;
  for (const auto& target : watermark_targets_) {
    if (Holds(ToClient(target->First()), point)) {
      hit = target.get();
      break;
    }
  }
  if (hit == nullptr) return;
  ::SetCapture(m_hWnd);
  drag_start_ = ToClient(hit->First());
  drag_container_ = hit->Second();
  drag_focus_ = drag_previous_ = drag_start_;
  drag_point_ = point;
  drag_position_ = PreviewApp().watermark.position;
  {
    // DrawFocusRect inverts pixels, so a frame vanishes when drawn again at the same place. Until
    // then drag_focus_ must keep the rectangle that is on the screen.
    CClientDC dc(this);
    dc.DrawFocusRect(&drag_focus_);
  }
  PreviewApp().cursor_override = LoadCursorA(nullptr, IDC_SIZEALL);
  cursor_state_ = 2;
  drag_active_ = 1;
}

void CPageView::MoveWatermarkDrag(CPoint point) {
  CPreviewApp& app = PreviewApp();
  CClientDC dc(this);
  dc.DrawFocusRect(&drag_focus_);
  app.watermark.position = kFreePosition;
  const RECT container = ToClient(drag_container_);
  // Measured from the start of the drag, not from the last move, so nothing adds up from move to
  // move.
  drag_focus_ = DraggedFocus(drag_start_, point.x - drag_point_.x, point.y - drag_point_.y, container);
  const LONG half_w = (drag_focus_.right - drag_focus_.left) / 2;
  const LONG half_h = (drag_focus_.bottom - drag_focus_.top) / 2;
  // The zone is the container grown by half the frame on each side, cut to the visible area: a
  // container from 100 to 500 and a frame 80 wide give 60 to 540. It chooses only the cursor;
  // DropWatermark makes its own test.
  const RECT zone = Intersection(
      RECT{container.left - half_w, container.top - half_h, container.right + half_w, container.bottom + half_h},
      ClientLessScrollBars());
  if (Holds(zone, point)) {
    app.cursor_override = LoadCursorA(nullptr, IDC_SIZEALL);
    cursor_state_ = 2;
  } else {
    app.cursor_override =
        LoadCursorA(AfxGetResourceHandle(), MAKEINTRESOURCEA(static_cast<WORD>(kOutsideDropCursor)));
    cursor_state_ = 4;
  }
  dc.DrawFocusRect(&drag_focus_);
}

void CPageView::OnLButtonUp(UINT flags, CPoint point) {
  if (drag_active_ != 0) DropWatermark(point);
  CScrollView::OnLButtonUp(flags, point);
}

void CPageView::DropWatermark(CPoint point) {
  CPreviewApp& app = PreviewApp();
  ReleaseCapture();
  CRect client;
  GetClientRect(&client);
  if (!Holds(client, point)) {
    Beep(kOutsideBeepHertz, kOutsideBeepMilliseconds);
    // The move made the watermark freely placed at its old left and top,
    // which is not where it was shown: the drop changes nothing.
    app.watermark.position = drag_position_;
    // The full repaint also removes the focus frame, which this path does not draw a second time.
    Invalidate(TRUE);
    EndWatermarkDrag();
    return;
  }
  {
    CClientDC dc(this);
    dc.DrawFocusRect(&drag_focus_);
  }
  const RECT container = ToClient(drag_container_);
  drag_focus_ = DraggedFocus(drag_start_, point.x - drag_point_.x, point.y - drag_point_.y, container);
  // Without a place the stored rectangle stays as it was and the frame is not told of a change.
  if (const auto place = DropInContainer(drag_focus_, container)) {
    app.watermark.left = static_cast<DWORD>(place->left);
    app.watermark.top = static_cast<DWORD>(place->top);
    app.watermark.right = static_cast<DWORD>(place->right);
    app.watermark.bottom = static_cast<DWORD>(place->bottom);
    app.watermark.placement_state = kFreePosition;
    if (app.frame != nullptr) app.frame->MarkWatermarkChanged();
  }
  // Below two pages per sheet, repainting the old and the new place is enough; otherwise the whole
  // view is repainted. Either way this comes before EndWatermarkDrag, which zeroes both
  // rectangles.
  if (app.pages.JobInfo().pages_per_sheet < 2) {
    InvalidateRect(&drag_previous_, TRUE);
    InvalidateRect(&drag_focus_, TRUE);
  } else {
    Invalidate(TRUE);
  }
  EndWatermarkDrag();
}

// Resets state only: the caller has already released the capture and dealt with the frame on the
// screen.
void CPageView::EndWatermarkDrag() {
  PreviewApp().cursor_override = nullptr;
  drag_start_ = drag_focus_ = drag_previous_ = drag_container_ = RECT{};
  cursor_state_ = 0;
  drag_active_ = 0;
}

}  // namespace peekview
