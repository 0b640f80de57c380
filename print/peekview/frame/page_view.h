// The page view: the start picture until the first render, then the paper,
// the rendered bitmap stretched into the printable area and the labels; it
// owns the zoom (fit, set, mouse zoom about a point) and blinks a frame
// around the printable area on request.
#pragma once

#include <memory>
#include <vector>

#include "common/preview/preview_interface.h"
#include "platform/framework/view.h"
#include "store/preview_area.h"

namespace peekview {

class CPageView : public CScrollView {
  DECLARE_DYNCREATE(CPageView)

 public:
  CPageView() = default;
  ~CPageView() override;

  void FitZoom();
  void SetZoom(int percent);
  void SetMouseMode(int mode) { mouse_mode_ = mode; }
  void StartPrintableFrame();
  void StopPrintableFrame();
  void ClearCentring() { centring_ = POINT{}; }
  void DrawPageLabels(CDC* dc, const PREVIEWJOBINFO& job, const RECT& page_rect, int page);
  // Each coordinate × zoom / 100, from 0 or about the page origin.
  RECT ZoomScale(const RECT& rect, bool about_origin) const;
  RECT ToClient(const RECT& rect) const;
  RECT FromClient(const RECT& rect) const;

  const RECT& PrintableRect() const { return printable_rect_; }
  const RECT& PageRect() const { return page_rect_; }
  bool MouseZoomed() const { return mouse_zoomed_ != 0; }
  int BlinkPhase() const { return blink_phase_; }

  void OnInitialUpdate() override;
  void OnDraw(CDC* dc) override;

  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);
  BOOL OnSetCursor(CWnd* window, UINT hit_test, UINT message);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnRButtonDown(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnTimer(UINT id);
  DECLARE_MESSAGE_MAP()

  // The watermark's hit targets, rebuilt after every paint (own file).
  void BuildWatermarkTargets();
  int HitWatermark(int x, int y) const;
  const std::vector<std::unique_ptr<CPreviewArea>>& WatermarkTargets() const { return watermark_targets_; }
  bool Dragging() const { return drag_active_ != 0; }
  int CursorState() const { return cursor_state_; }

 private:
  void DrawStartPicture(CDC* dc, const CRect& client);
  void DrawBand(CDC* dc, const PREVIEWBAND& band, const CRect& client);
  void MouseZoomAt(CPoint point, bool zoom_in);
  // Scroll sizes for a total of (x, y) (0: no bar), back at the origin.
  void SetTotal(int x, int y, POINT position);
  // Drag mode's mouse handling (own file).
  void WatermarkHover(CPoint point);
  void StartWatermarkDrag(CPoint point);
  void MoveWatermarkDrag(CPoint point);
  void DropWatermark(CPoint point);
  RECT ClientLessScrollBars() const;
  void EndWatermarkDrag();

  CPalette grey_palette_;
  CPen blink_dash_pen_;
  CPen blink_dash_dot_pen_;
  CPen label_pen_;
  CFont label_font_;         // above and below the page
  CFont turned_label_font_;  // beside the page, turned by 90°
  RECT page_rect_{};
  RECT printable_rect_{};
  int extent_x_ = 0;
  int extent_y_ = 0;
  POINT centring_{};
  int mouse_zoomed_ = 0;
  int mouse_mode_ = 0;
  UINT_PTR blink_timer_ = 0;
  int blink_phase_ = 0;
  int printable_area_shown_ = 0;
  int cursor_state_ = 0;
  std::vector<std::unique_ptr<CPreviewArea>> watermark_targets_;
  int drag_active_ = 0;
  RECT drag_start_{};      // client coordinates
  RECT drag_focus_{};
  RECT drag_previous_{};
  RECT drag_container_{};  // view coordinates
  POINT drag_point_{};
  WORD drag_position_ = 0;  // the position before the drag, restored by a drop outside the window
};

// The face and character set of the page view's texts: the first installed
// non-raster family of the screen's character set, an empty face when none.
void DefaultFaceName(char* face, BYTE* char_set);

}  // namespace peekview
