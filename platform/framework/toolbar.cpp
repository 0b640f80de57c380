/*
 * Wraps the common toolbar and status bar controls as control bars that a frame can lay out. A
 * toolbar is filled from a resource: its sizes are set first, then its buttons, then their
 * pictures, and later updates ask a command target for the state of each button. A status bar
 * keeps its panes in its own list and sends the control their edges and texts. Changes to that
 * list go through UpdateParts, which divides the client width again, as does a resize.
 */
#include "platform/framework/toolbar.h"

#include <algorithm>

#include "platform/framework/gdi.h"
#include "platform/framework/module_state.h"
#include "platform/last_error.h"
#include "platform/framework/toolbar_resource.h"
#include "platform/resources.h"

IMPLEMENT_DYNAMIC(CToolBar, CControlBar)
IMPLEMENT_DYNAMIC(CStatusBar, CControlBar)

// Toolbars.

BOOL CToolBar::Create(CWnd* parent, DWORD style, UINT id) {
  // One argument carries both bar styles and window styles. The bar's part is kept here, and the
  // window's part is built separately below, with WS_CHILD added even if the caller left it out.
  m_dwStyle = style & (CBRS_ALIGN_ANY | CBRS_BORDER_LEFT | CBRS_BORDER_TOP | CBRS_BORDER_RIGHT | CBRS_BORDER_BOTTOM |
                       CBRS_TOOLTIPS | CBRS_FLYBY | CBRS_SIZE_DYNAMIC | CBRS_SIZE_FIXED | CBRS_FLOAT_MULTI);
  DWORD window_style = (style & (WS_VISIBLE | WS_CHILD)) | WS_CHILD | CCS_NOPARENTALIGN | CCS_NORESIZE |
                       CCS_NODIVIDER | ((style & CBRS_TOOLTIPS) ? TBSTYLE_TOOLTIPS : 0);
  if (!CWnd::CreateEx(0, TOOLBARCLASSNAME, nullptr, window_style, 0, 0, 0, 0, parent ? parent->m_hWnd : nullptr,
                      reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)))) {
    return FALSE;
  }
  // The control needs the structure size before any button is added, since it tells from it which
  // layout the caller uses.
  SendMessage(TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  // Clicks and tip requests go to the frame wherever the bar is docked.
  CFrameWnd* frame = (parent != nullptr && parent->IsKindOf(RUNTIME_CLASS(CFrameWnd)))
                         ? static_cast<CFrameWnd*>(parent)
                         : GetParentFrame();
  // Null when there is neither a frame as parent nor one further up; the control's notifications
  // then stay with its parent window.
  m_pDockSite = frame;
  if (frame != nullptr) SendMessage(TB_SETPARENT, reinterpret_cast<WPARAM>(frame->m_hWnd), 0);
  return TRUE;
}

// Sizes go first because the control needs the image size before a bitmap is added. A missing
// resource just returns FALSE, while data that cannot be read also sets ERROR_INVALID_DATA.
BOOL CToolBar::LoadToolBar(UINT resource_id) {
  HINSTANCE module = AfxGetResourceHandle();
  LPCSTR name = MAKEINTRESOURCEA(static_cast<WORD>(resource_id));
  HRSRC found = ::FindResourceA(module, name, RT_TOOLBAR);
  if (found == nullptr) return FALSE;
  auto* bytes = static_cast<const std::uint8_t*>(::LockResource(::LoadResource(module, found)));
  if (bytes == nullptr) return FALSE;
  auto toolbar = framework::ReadToolbarResource({bytes, ::SizeofResource(module, found)});
  if (!toolbar) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  // Each button is 7 pixels larger than its picture both ways, leaving room for the edges: a 16 by
  // 15 picture gives a 23 by 22 button.
  SetSizes(CSize(toolbar->button_width + 7, toolbar->button_height + 7),
           CSize(toolbar->button_width, toolbar->button_height));
  if (!SetButtons(toolbar->command_ids.data(), static_cast<int>(toolbar->command_ids.size()))) return FALSE;
  // The buttons' pictures: a strip in the bitmap resource of the same id.
  TBADDBITMAP pictures{module, resource_id};
  // The control answers with the index of the first new picture, or -1 on failure, so 0 is a
  // success.
  return SendMessage(TB_ADDBITMAP, toolbar->command_ids.size(), reinterpret_cast<LPARAM>(&pictures)) >= 0;
}

// Replaces the whole set: the first button is deleted until none is left, as the others move down
// each time. A null ids array makes count plain buttons with id 0, to be filled in later.
BOOL CToolBar::SetButtons(const UINT* ids, int count) {
  while (SendMessage(TB_BUTTONCOUNT) > 0) SendMessage(TB_DELETEBUTTON, 0, 0);
  ids_.assign(static_cast<size_t>(std::max(count, 0)), ID_SEPARATOR);
  texts_.assign(ids_.size(), CString());
  int image = 0;
  for (int i = 0; i < count; ++i) {
    UINT id = ids != nullptr ? ids[i] : 0;
    ids_[static_cast<size_t>(i)] = id;
    TBBUTTON button{};
    button.idCommand = static_cast<int>(id);
    button.fsState = TBSTATE_ENABLED;
    // The null check matters because MFC defines ID_SEPARATOR as 0: without it, buttons made from
    // a null array would all become separators.
    if (ids != nullptr && id == ID_SEPARATOR) {
      button.fsStyle = TBSTYLE_SEP;
      button.iBitmap = 8;  // the separator's width
    } else {
      button.fsStyle = TBSTYLE_BUTTON;
      // Separators use up no picture, so for a button, a separator and a button the picture
      // indices are 0 and 1.
      button.iBitmap = image++;
    }
    button.iString = -1;
    if (!SendMessage(TB_ADDBUTTONSA, 1, reinterpret_cast<LPARAM>(&button))) return FALSE;
  }
  return TRUE;
}

void CToolBar::SetSizes(SIZE button, SIZE image) {
  // Width goes in the low word and height in the high word, so each is cut to 16 bits.
  SendMessage(TB_SETBITMAPSIZE, 0, MAKELONG(static_cast<WORD>(image.cx), static_cast<WORD>(image.cy)));
  SendMessage(TB_SETBUTTONSIZE, 0, MAKELONG(static_cast<WORD>(button.cx), static_cast<WORD>(button.cy)));
}

BOOL CToolBar::SetButtonText(int index, LPCSTR text) {
  if (index < 0 || index >= GetCount()) return FALSE;
  // Kept in texts_ so that the pointer sent below stays valid after this call. Null counts as
  // empty text.
  texts_[static_cast<size_t>(index)] = text ? text : "";
  TBBUTTONINFOA info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_TEXT | TBIF_BYINDEX;
  info.pszText = texts_[static_cast<size_t>(index)].GetBuffer(0);
  return static_cast<BOOL>(SendMessage(TB_SETBUTTONINFOA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&info)));
}

int CToolBar::CommandToIndex(UINT id) const {
  return static_cast<int>(SendMessage(TB_COMMANDTOINDEX, id, 0));
}

UINT CToolBar::GetItemID(int index) const {
  TBBUTTON button{};
  if (!SendMessage(TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&button))) return 0;
  // A separator is reported as ID_SEPARATOR whatever command number it holds. An index the control
  // refuses gives 0.
  return (button.fsStyle & TBSTYLE_SEP) ? ID_SEPARATOR : static_cast<UINT>(button.idCommand);
}

int CToolBar::GetCount() const { return static_cast<int>(SendMessage(TB_BUTTONCOUNT)); }

CSize CToolBar::CalcFixedLayout(BOOL, BOOL) {
  // The buttons side by side, with the bar's borders.
  int width = 0;
  int height = 0;
  for (int i = 0, count = GetCount(); i < count; ++i) {
    RECT item{};
    if (!SendMessage(TB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item))) continue;
    // Takes the furthest right and bottom edges rather than adding up widths. Three buttons of 23
    // pixels starting at 0 end at 69, which makes the bar 73 wide with its borders.
    width = std::max(width, static_cast<int>(item.right));
    height = std::max(height, static_cast<int>(item.bottom));
  }
  // With no button to measure, the height comes from the button size, so an empty bar does not
  // collapse.
  if (height == 0) height = HIWORD(static_cast<DWORD>(SendMessage(TB_GETBUTTONSIZE)));
  return CSize(width + 4, height + 4);
}

namespace {

// Command-UI of one toolbar button.
class ToolbarButtonCmdUI : public CCmdUI {
 public:
  void Enable(BOOL on) override {
    // Records that a handler has decided the state, so that the default for commands without a
    // handler is not applied over it.
    m_bEnableChanged = TRUE;
    ::SendMessageA(m_pOther->m_hWnd, TB_ENABLEBUTTON, m_nID, MAKELONG(on ? TRUE : FALSE, 0));
  }
  // The button is either checked or not: any value other than 0, including an undetermined 2,
  // shows it as checked.
  void SetCheck(int check) override {
    ::SendMessageA(m_pOther->m_hWnd, TB_CHECKBUTTON, m_nID, MAKELONG(check ? TRUE : FALSE, 0));
  }
};

}  // namespace

// One state object walks over the buttons. Separators are skipped but still counted, so m_nIndex
// remains the button's real position.
void CToolBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disable_if_no_handler) {
  ToolbarButtonCmdUI state;
  state.m_pOther = this;
  state.m_nIndexMax = static_cast<UINT>(GetCount());
  for (state.m_nIndex = 0; state.m_nIndex < state.m_nIndexMax; ++state.m_nIndex) {
    UINT id = GetItemID(static_cast<int>(state.m_nIndex));
    if (id == ID_SEPARATOR) continue;
    state.m_nID = id;
    state.DoUpdate(target, disable_if_no_handler);
  }
}

// Status bars.

BOOL CStatusBar::Create(CWnd* parent, DWORD style, UINT id) {
  m_dwStyle = style & (CBRS_ALIGN_ANY | CBRS_BORDER_TOP | CBRS_BORDER_BOTTOM);
  DWORD window_style = (style & WS_VISIBLE) | WS_CHILD | CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER;
  if (!CWnd::CreateEx(0, STATUSCLASSNAME, nullptr, window_style, 0, 0, 0, 0, parent ? parent->m_hWnd : nullptr,
                      reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)))) {
    return FALSE;
  }
  if (parent != nullptr && parent->IsKindOf(RUNTIME_CLASS(CFrameWnd))) m_pDockSite = static_cast<CFrameWnd*>(parent);
  return TRUE;
}

// Rebuilds all panes, so texts and styles set earlier are lost. A pane with an id gets that string
// and its measured width; a separator starts with an empty text.
BOOL CStatusBar::SetIndicators(const UINT* ids, int count) {
  panes_.assign(static_cast<size_t>(std::max(count, 0)), Pane{});
  CClientDC dc(this);
  for (int i = 0; i < count; ++i) {
    Pane& pane = panes_[static_cast<size_t>(i)];
    pane.id = ids != nullptr ? ids[i] : ID_SEPARATOR;
    if (pane.id != ID_SEPARATOR) {
      pane.text.LoadString(pane.id);
      pane.width = dc.GetTextExtent(pane.text, pane.text.GetLength()).cx;
    }
  }
  if (!panes_.empty()) panes_[0].style |= SBPS_STRETCH;
  // The parts must exist in the control before texts can be assigned to them.
  UpdateParts();
  for (int i = 0; i < count; ++i) SetPaneText(i, panes_[static_cast<size_t>(i)].text, FALSE);
  return TRUE;
}

void CStatusBar::SetPaneInfo(int index, UINT id, UINT style, int width) {
  if (index < 0 || index >= GetCount()) return;
  Pane& pane = panes_[static_cast<size_t>(index)];
  pane.id = id;
  // Replaces the style entirely: giving pane 0 a style without SBPS_STRETCH stops it from
  // stretching.
  pane.style = style;
  pane.width = width;
  UpdateParts();
  // Sent again because the control receives the border style together with the text.
  SetPaneText(index, pane.text, FALSE);
}

void CStatusBar::GetPaneInfo(int index, UINT& id, UINT& style, int& width) const {
  // Unlike the other pane methods, a bad index throws std::out_of_range here.
  const Pane& pane = panes_.at(static_cast<size_t>(index));
  id = pane.id;
  style = pane.style;
  width = pane.width;
}

BOOL CStatusBar::SetPaneText(int index, LPCSTR text, BOOL update) {
  if (index < 0 || index >= GetCount()) return FALSE;
  Pane& pane = panes_[static_cast<size_t>(index)];
  pane.text = text ? text : "";
  // The control expects the pane number and its drawing style in one value; the other style bits,
  // such as stretching, are only used in this class.
  WPARAM how = static_cast<WPARAM>(index) | (pane.style & (SBT_NOBORDERS | SBT_POPOUT));
  return static_cast<BOOL>(SendMessage(SB_SETTEXTA, how, reinterpret_cast<LPARAM>(static_cast<LPCSTR>(pane.text))));
}

CString CStatusBar::GetPaneText(int index) const {
  if (index < 0 || index >= GetCount()) return CString();
  return panes_[static_cast<size_t>(index)].text;
}

void CStatusBar::GetItemRect(int index, LPRECT rect) const {
  SendMessage(SB_GETRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect));
}

void CStatusBar::UpdateParts() {
  // Also reached before the window exists or before panes are set, when there is nothing to
  // divide.
  if (m_hWnd == nullptr || panes_.empty()) return;
  CRect client;
  GetClientRect(&client);
  constexpr int kPaneGap = 6;  // border and spacing of each pane
  // Every pane keeps its own width; the stretching panes share what is left
  // over. Without one, the room right of the last pane stays empty.
  int extra = client.Width();
  int stretching = 0;
  for (const Pane& pane : panes_) {
    extra -= pane.width + kPaneGap;
    if (pane.style & SBPS_STRETCH) ++stretching;
  }
  std::vector<int> edges(panes_.size());
  int right = 0;
  for (size_t i = 0; i < panes_.size(); ++i) {
    right += panes_[i].width + kPaneGap;
    // Dividing by the stretching panes still to come leaves no pixel over: 7 spare pixels for two
    // panes give 3, then 4. If the panes do not fit, extra is not positive and they keep their
    // widths, running past the right edge.
    if ((panes_[i].style & SBPS_STRETCH) && extra > 0) {
      const int share = extra / stretching;
      right += share;
      extra -= share;
      --stretching;
    }
    // The control takes right edges, not widths. In a 300 pixel bar, a stretching pane of 50 and a
    // fixed one of 40 leave 198 spare, so the edges are 254 and 300.
    edges[i] = right;
  }
  SendMessage(SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
}

CSize CStatusBar::CalcFixedLayout(BOOL, BOOL) {
  CClientDC dc(this);
  TEXTMETRICA metrics{};
  dc.GetTextMetrics(&metrics);
  CRect parent_client;
  if (GetParent() != nullptr) GetParent()->GetClientRect(&parent_client);
  // As wide as the parent's client area, or 0 without a parent, and one text line high plus 6
  // pixels.
  return CSize(parent_client.Width(), metrics.tmHeight + 6);
}

void CStatusBar::OnSize(UINT type, int cx, int cy) {
  CControlBar::OnSize(type, cx, cy);
  UpdateParts();
}

LRESULT CStatusBar::OnSetText(WPARAM, LPARAM lparam) {
  // The frame's prompts arrive as the window's text: they go to pane 0.
  SetPaneText(0, reinterpret_cast<LPCSTR>(lparam));
  return TRUE;
}

BEGIN_MESSAGE_MAP(CStatusBar, CControlBar)
  ON_WM_SIZE()
  ON_MESSAGE(WM_SETTEXT, OnSetText)
END_MESSAGE_MAP()
