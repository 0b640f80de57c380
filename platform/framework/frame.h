// Frame windows: a top-level window with a menu, control bars docked at its
// edges or floating in mini-frames, and a client area that a view or a
// splitter fills. Commands route to the active view, then to the frame, then
// to the application; command-UI of bars runs at idle time and of menu items
// when a menu opens. Status prompts and tool tips come from the string of a
// command's id ("prompt\ntip").
#pragma once

#include "platform/framework/window.h"

class CControlBar;
class CView;

struct CCreateContext {
  CRuntimeClass* m_pNewViewClass = nullptr;
  CView* m_pLastView = nullptr;
};

// The remaining client area handed through the bars during layout.
struct AFX_SIZEPARENTPARAMS {
  RECT rect;         // what is left for the next bar and, at the end, the view
  SIZE sizeTotal;    // space the bars took
  BOOL bStretch;
  BOOL bMove;        // FALSE only measures
};

// Bar styles (the framework's).
constexpr DWORD CBRS_ALIGN_LEFT = 0x1000;
constexpr DWORD CBRS_ALIGN_TOP = 0x2000;
constexpr DWORD CBRS_ALIGN_RIGHT = 0x4000;
constexpr DWORD CBRS_ALIGN_BOTTOM = 0x8000;
constexpr DWORD CBRS_ALIGN_ANY = 0xF000;
constexpr DWORD CBRS_BORDER_LEFT = 0x0100;
constexpr DWORD CBRS_BORDER_TOP = 0x0200;
constexpr DWORD CBRS_BORDER_RIGHT = 0x0400;
constexpr DWORD CBRS_BORDER_BOTTOM = 0x0800;
constexpr DWORD CBRS_TOOLTIPS = 0x0010;
constexpr DWORD CBRS_FLYBY = 0x0020;
constexpr DWORD CBRS_FLOAT_MULTI = 0x0040;
constexpr DWORD CBRS_SIZE_DYNAMIC = 0x0080;
constexpr DWORD CBRS_SIZE_FIXED = 0x0002;
constexpr DWORD CBRS_FLOATING = 0x0001;
constexpr DWORD CBRS_TOP = CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM;
constexpr DWORD CBRS_BOTTOM = CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP;
constexpr UINT AFX_IDW_CONTROLBAR_FIRST = 0xE800;
constexpr UINT AFX_IDW_CONTROLBAR_LAST = 0xE8FF;

// Each class's Create takes its own arguments and hides the window's general
// Create on purpose: callers name a control's own form, and a zero id or menu
// must never pick the general one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverloaded-virtual"

class CFrameWnd : public CWnd {
  DECLARE_DYNCREATE(CFrameWnd)

 public:
  static const CRect rectDefault;  // the platform's default place and size

  CFrameWnd() = default;
  ~CFrameWnd() override;

  // A top-level (or child) frame; menu_name is a menu of the resource module.
  BOOL Create(LPCSTR class_name, LPCSTR window_name, DWORD style = WS_OVERLAPPEDWINDOW,
              const RECT& rect = rectDefault, CWnd* parent = nullptr, LPCSTR menu_name = nullptr,
              DWORD ex_style = 0, CCreateContext* context = nullptr);
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  // Fills the client area: by default one view of the context's class.
  virtual BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context);
  CWnd* CreateView(CCreateContext* context, UINT id = AFX_IDW_PANE_FIRST);
  // Sends WM_INITIALUPDATE to every view and makes the frame visible.
  void InitialUpdateFrame(void* document, BOOL make_visible);

  CView* GetActiveView() const { return m_pViewActive; }
  void SetActiveView(CView* view, BOOL notify = TRUE);

  // Lays out the bars at the edges and the pane in what is left.
  virtual void RecalcLayout(BOOL notify = TRUE);
  void RepositionBars(UINT first, UINT last, UINT pane_id);

  // Docking: the edges the frame accepts; a docked bar sits in the dock
  // bar of its edge, in a row, beside the bar left of `rect` when given.
  void EnableDocking(DWORD dock_style);
  void DockControlBar(CControlBar* bar, UINT dock_bar_id = 0, const RECT* rect = nullptr);
  // Floats the bar in a mini-frame of the dock-frame class at `point`.
  void FloatControlBar(CControlBar* bar, CPoint point, DWORD style = CBRS_ALIGN_TOP);
  void ShowControlBar(CControlBar* bar, BOOL show, BOOL delay);
  CControlBar* GetControlBar(UINT id) const;
  CWnd* GetDockBar(UINT dock_bar_id) const;

  // The status prompt of a command: its string up to the line feed.
  virtual void GetMessageString(UINT id, CString& message) const;
  void SetMessageText(LPCSTR text);
  void SetMessageText(UINT id);
  // The status bar the prompts go to (id AFX_IDW_STATUS_BAR), or NULL.
  CWnd* GetMessageBar() const;

  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info) override;
  void PostNcDestroy() override;

  BOOL m_bAutoMenuEnable = TRUE;
  CView* m_pViewActive = nullptr;

  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);
  void OnDestroy();
  void OnInitMenuPopup(CMenu* popup, UINT index, BOOL system_menu);
  void OnMenuSelect(UINT item, UINT flags, HMENU menu);
  LRESULT OnSetMessageString(WPARAM wparam, LPARAM lparam);
  // At idle time the menu bar's items follow their command-UI too.
  LRESULT OnIdleUpdateCmdUI(WPARAM wparam, LPARAM lparam);
  BOOL OnToolTipText(UINT id, NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 protected:
  // Each item of a popup (and its submenus) through command-UI.
  void UpdateMenuCommandUI(CMenu* popup);
  CCreateContext* create_context_ = nullptr;
  DWORD dock_style_ = 0;
  UINT shown_prompt_ = 0;
};

#pragma GCC diagnostic pop
