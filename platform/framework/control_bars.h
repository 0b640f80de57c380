// Control bars: windows that sit at an edge of a frame and take their slice
// of its client area during layout. Docked bars live in the frame's dock bar
// of their edge, in rows; a floating bar lives in the dock bar of a
// mini-frame of the dock-frame class. Bars update their command-UI at idle
// time from the frame they belong to.
#pragma once

#include <vector>

#include "platform/framework/frame.h"

class CDockBar;

class CControlBar : public CWnd {
  DECLARE_DYNAMIC(CControlBar)

 public:
  // The size the bar wants along its edge (horizontal: width × height).
  virtual CSize CalcFixedLayout(BOOL stretch, BOOL horizontal);
  // Brings the bar's elements up to date through the target's command-UI.
  virtual void OnUpdateCmdUI(CFrameWnd* target, BOOL disable_if_no_handler);

  void EnableDocking(DWORD dock_style) { m_dwDockStyle = dock_style; }
  DWORD GetBarStyle() const { return m_dwStyle; }
  void SetBarStyle(DWORD style) { m_dwStyle = style; }
  BOOL IsFloating() const;
  CFrameWnd* GetDockingFrame() const { return m_pDockSite; }

  void PostNcDestroy() override;

  DWORD m_dwStyle = 0;
  DWORD m_dwDockStyle = 0;
  BOOL m_bAutoDelete = FALSE;  // dock bars the frame makes delete themselves
  CFrameWnd* m_pDockSite = nullptr;
  CDockBar* m_pDockBar = nullptr;

  LRESULT OnSizeParent(WPARAM wparam, LPARAM lparam);
  LRESULT OnIdleUpdateCmdUI(WPARAM wparam, LPARAM lparam);
  // A double-click beside a bar's buttons floats a bar that may dock, or docks a floating one again.
  void OnLButtonDblClk(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()
};

// Each class's Create takes its own arguments and hides the window's general
// Create on purpose: callers name a control's own form, and a zero id or menu
// must never pick the general one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverloaded-virtual"

// The bars of one edge of a frame (or of a mini-frame), in rows.
class CDockBar : public CControlBar {
  DECLARE_DYNAMIC(CDockBar)

 public:
  explicit CDockBar(BOOL floating = FALSE) : m_bFloating(floating) {}
  BOOL Create(CWnd* parent, DWORD style, UINT id);
  // Puts the bar into this dock bar: into the row that `rect` (in screen
  // coordinates) lies on, after the bars left of it; else into a new row.
  void DockControlBar(CControlBar* bar, const RECT* rect = nullptr);
  // Takes the bar out; empty rows go.
  void RemoveControlBar(CControlBar* bar);
  int GetDockedCount() const;
  CSize CalcFixedLayout(BOOL stretch, BOOL horizontal) override;
  void OnUpdateCmdUI(CFrameWnd* target, BOOL disable_if_no_handler) override {}
  // Places the rows' bars inside `area` (client coordinates of this bar).
  void LayOutRows(int width);

  BOOL m_bFloating;
  std::vector<std::vector<CControlBar*>> rows_;

  LRESULT OnSizeParent(WPARAM wparam, LPARAM lparam);
  DECLARE_MESSAGE_MAP()
};

// The small floating frame a floated bar lives in (the dock-frame class).
class CMiniDockFrameWnd : public CFrameWnd {
  DECLARE_DYNCREATE(CMiniDockFrameWnd)

 public:
  BOOL Create(CWnd* parent, DWORD bar_style);
  void RecalcLayout(BOOL notify = TRUE) override;
  CDockBar m_wndDockBar{TRUE};

  void OnClose();
  DECLARE_MESSAGE_MAP()
};

#pragma GCC diagnostic pop
