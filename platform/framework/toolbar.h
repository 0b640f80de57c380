// The toolbar and status bar of frames, over the common controls. A
// toolbar's buttons carry command ids; its command-UI runs at idle time and
// its clicks and tip requests go to the frame. A status bar's first pane
// stretches and shows the frame's prompts.
#pragma once

#include <vector>

#include "platform/framework/control_bars.h"

constexpr UINT ID_SEPARATOR = 0;
constexpr UINT SBPS_NORMAL = 0x0000;
constexpr UINT SBPS_NOBORDERS = SBT_NOBORDERS;
constexpr UINT SBPS_POPOUT = SBT_POPOUT;
constexpr UINT SBPS_STRETCH = 0x10000000;

// Each class's Create takes its own arguments and hides the window's general
// Create on purpose: callers name a control's own form, and a zero id or menu
// must never pick the general one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverloaded-virtual"

class CToolBar : public CControlBar {
  DECLARE_DYNAMIC(CToolBar)

 public:
  BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_TOP, UINT id = AFX_IDW_TOOLBAR);
  // The buttons of a toolbar resource of the current resource module.
  BOOL LoadToolBar(UINT resource_id);
  // Buttons by command id; ID_SEPARATOR makes a separator. NULL ids: count empty buttons.
  BOOL SetButtons(const UINT* ids, int count);
  void SetSizes(SIZE button, SIZE image);
  BOOL SetButtonText(int index, LPCSTR text);
  int CommandToIndex(UINT id) const;
  UINT GetItemID(int index) const;
  int GetCount() const;

  CSize CalcFixedLayout(BOOL stretch, BOOL horizontal) override;
  void OnUpdateCmdUI(CFrameWnd* target, BOOL disable_if_no_handler) override;

 private:
  std::vector<UINT> ids_;
  std::vector<CString> texts_;
};

class CStatusBar : public CControlBar {
  DECLARE_DYNAMIC(CStatusBar)

 public:
  BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, UINT id = AFX_IDW_STATUS_BAR);
  // One pane per id; a pane's text is its id's string, ID_SEPARATOR none.
  BOOL SetIndicators(const UINT* ids, int count);
  void SetPaneInfo(int index, UINT id, UINT style, int width);
  void GetPaneInfo(int index, UINT& id, UINT& style, int& width) const;
  BOOL SetPaneText(int index, LPCSTR text, BOOL update = TRUE);
  CString GetPaneText(int index) const;
  int GetCount() const { return static_cast<int>(panes_.size()); }
  // The pane rectangle in the bar's client coordinates.
  void GetItemRect(int index, LPRECT rect) const;

  CSize CalcFixedLayout(BOOL stretch, BOOL horizontal) override;
  void OnUpdateCmdUI(CFrameWnd* target, BOOL disable_if_no_handler) override {}

  void OnSize(UINT type, int cx, int cy);
  LRESULT OnSetText(WPARAM wparam, LPARAM lparam);
  DECLARE_MESSAGE_MAP()

 private:
  struct Pane {
    UINT id = 0;
    UINT style = 0;
    int width = 0;
    CString text;
  };
  // Each pane its own width; the stretching panes share the room left over.
  void UpdateParts();
  std::vector<Pane> panes_;
};

#pragma GCC diagnostic pop
