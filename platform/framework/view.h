// Views: the windows that fill a frame's client area (or a splitter pane).
// A view draws through OnDraw with a prepared DC, gets its first update from
// WM_INITIALUPDATE, becomes its frame's active view when it is made or
// clicked, and deletes itself when its window goes.
#pragma once

#include "platform/framework/frame.h"
#include "platform/framework/gdi.h"

class CView : public CWnd {
  DECLARE_DYNAMIC(CView)

 public:
  virtual void OnDraw(CDC* dc) = 0;
  virtual void OnInitialUpdate();
  virtual void OnPrepareDC(CDC* dc, void* info = nullptr);
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  void PostNcDestroy() override;

  int OnCreate(LPCREATESTRUCT cs);
  void OnDestroy();
  void OnPaint();
  LRESULT OnInitialUpdateMessage(WPARAM wparam, LPARAM lparam);
  LRESULT OnMouseActivate(WPARAM wparam, LPARAM lparam);
  DECLARE_MESSAGE_MAP()
};

// A view larger than its window: it keeps a total size and a scroll
// position, offsets the DC by the position and scrolls by line and page.
class CScrollView : public CView {
  DECLARE_DYNAMIC(CScrollView)

 public:
  static const SIZE sizeDefault;  // page: a tenth of the total; line: a tenth of the page

  // Sizes in device units (MM_TEXT).
  void SetScrollSizes(int map_mode, SIZE total, const SIZE& page = sizeDefault, const SIZE& line = sizeDefault);
  CSize GetTotalSize() const { return total_; }
  CPoint GetScrollPosition() const { return position_; }
  void ScrollToPosition(POINT position);
  void OnPrepareDC(CDC* dc, void* info = nullptr) override;

  void OnSize(UINT type, int cx, int cy);
  void OnHScroll(UINT code, UINT position, CScrollBar* bar);
  void OnVScroll(UINT code, UINT position, CScrollBar* bar);
  DECLARE_MESSAGE_MAP()

 protected:
  // Shows, ranges or hides the scroll bars for the total size and the
  // client size, keeping the position within the range.
  void UpdateBars();
  void ScrollBy(int bar, UINT code, UINT thumb);

  CSize total_;
  CSize page_;
  CSize line_;
  CPoint position_;
};

constexpr int MM_TEXT = 1;
