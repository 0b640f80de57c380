/*
 * Lays out a fixed grid of child windows. CreateStatic sizes the per-row and per-column tables and
 * must come first, since the other methods take their index limits from those tables. CreateView
 * then fills one cell at a time and records its ideal size. RecalcLayout turns ideal sizes into
 * current ones and moves the panes, after each new pane and on each WM_SIZE.
 */
#include "platform/framework/splitter.h"

#include <algorithm>

#include "platform/framework/view.h"

IMPLEMENT_DYNAMIC(CSplitterWnd, CWnd)

BOOL CSplitterWnd::CreateStatic(CWnd* parent, int rows, int columns, DWORD style, UINT id) {
  // Pane ids step by 16 per row, so with more than 16 columns row 0, column 16 would share its id
  // with row 1, column 0.
  if (parent == nullptr || rows < 1 || columns < 1 || rows > 16 || columns > 16) return FALSE;
  // The tables are filled before the window is created, so a WM_SIZE sent during creation finds
  // them ready.
  row_ideal_.assign(static_cast<size_t>(rows), 0);
  row_minimum_.assign(static_cast<size_t>(rows), 0);
  row_current_.assign(static_cast<size_t>(rows), 0);
  column_ideal_.assign(static_cast<size_t>(columns), 0);
  column_minimum_.assign(static_cast<size_t>(columns), 0);
  column_current_.assign(static_cast<size_t>(columns), 0);
  CRect client;
  parent->GetClientRect(&client);
  return CreateEx(0, AfxRegisterWndClass(CS_DBLCLKS), nullptr, style | WS_CHILD | WS_CLIPCHILDREN, 0, 0,
                  client.Width(), client.Height(), parent->m_hWnd,
                  reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)));
}

BOOL CSplitterWnd::CreateView(int row, int column, CRuntimeClass* view_class, SIZE initial_size,
                              CCreateContext* context) {
  if (row < 0 || row >= GetRowCount() || column < 0 || column >= GetColumnCount() || view_class == nullptr ||
      GetPane(row, column) != nullptr) {
    return FALSE;
  }
  CObject* object = view_class->CreateObject();
  if (object == nullptr) return FALSE;
  // The static_cast below is valid only for a CWnd, so any other object is deleted here.
  if (!object->IsKindOf(RUNTIME_CLASS(CWnd))) {
    delete object;
    return FALSE;
  }
  auto* pane = static_cast<CWnd*>(object);
  // The size belongs to the whole column and row: the last pane created in a column decides its
  // width, and the last in a row its height.
  column_ideal_[static_cast<size_t>(column)] = initial_size.cx;
  row_ideal_[static_cast<size_t>(row)] = initial_size.cy;
  CRect rect(0, 0, initial_size.cx, initial_size.cy);
  if (!pane->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, rect, this,
                    static_cast<UINT>(IdFromRowCol(row, column)), context)) {
    return FALSE;  // a view whose window failed has deleted itself
  }
  CFrameWnd* frame = GetParentFrame();
  // The first view created becomes the frame's active view; later ones leave the choice alone.
  if (frame != nullptr && frame->GetActiveView() == nullptr && pane->IsKindOf(RUNTIME_CLASS(CView))) {
    frame->SetActiveView(static_cast<CView*>(pane));
  }
  RecalcLayout();
  return TRUE;
}

// No pane pointers are stored: the child window is found by its id each time, so an empty cell
// gives NULL.
CWnd* CSplitterWnd::GetPane(int row, int column) const {
  if (m_hWnd == nullptr) return nullptr;
  return CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, IdFromRowCol(row, column)));
}

// Only stores the values; the panes move at the next RecalcLayout. An index out of range is
// ignored.
void CSplitterWnd::SetColumnInfo(int column, int ideal, int minimum) {
  if (column < 0 || column >= GetColumnCount()) return;
  column_ideal_[static_cast<size_t>(column)] = ideal;
  column_minimum_[static_cast<size_t>(column)] = minimum;
}

void CSplitterWnd::SetRowInfo(int row, int ideal, int minimum) {
  if (row < 0 || row >= GetRowCount()) return;
  row_ideal_[static_cast<size_t>(row)] = ideal;
  row_minimum_[static_cast<size_t>(row)] = minimum;
}

// Unlike the setters, a bad index throws std::out_of_range here. The current size is 0 until a
// layout has run.
void CSplitterWnd::GetColumnInfo(int column, int& current, int& minimum) const {
  current = column_current_.at(static_cast<size_t>(column));
  minimum = column_minimum_.at(static_cast<size_t>(column));
}

void CSplitterWnd::GetRowInfo(int row, int& current, int& minimum) const {
  current = row_current_.at(static_cast<size_t>(row));
  minimum = row_minimum_.at(static_cast<size_t>(row));
}

namespace {

// Sizes along one axis: each but the last gets its ideal size while room
// remains; the last takes the rest.
void ShareAxis(int extent, int gap, const std::vector<int>& ideal, std::vector<int>& current) {
  // With extent 300, gap 6 and ideals 100, 50 and 0, 288 is left after the gaps, and the sizes
  // become 100, 50 and 138. With extent 80 they become 68, 0 and 0.
  int left = extent - gap * static_cast<int>(ideal.size() - 1);
  for (size_t i = 0; i < ideal.size(); ++i) {
    int size = i + 1 == ideal.size() ? left : std::min(ideal[i], left);
    current[i] = std::max(0, size);
    left = std::max(0, left - current[i]);
  }
}

}  // namespace

void CSplitterWnd::RecalcLayout() {
  if (m_hWnd == nullptr || GetColumnCount() == 0) return;
  CRect client;
  GetClientRect(&client);
  ShareAxis(client.Width(), m_cxSplitterGap, column_ideal_, column_current_);
  ShareAxis(client.Height(), m_cySplitterGap, row_ideal_, row_current_);
  int y = 0;
  for (int row = 0; row < GetRowCount(); ++row) {
    int x = 0;
    for (int column = 0; column < GetColumnCount(); ++column) {
      CWnd* pane = GetPane(row, column);
      int width = column_current_[static_cast<size_t>(column)];
      int height = row_current_[static_cast<size_t>(row)];
      if (pane != nullptr) pane->MoveWindow(x, y, width, height, TRUE);
      // An empty cell still takes up its width, so the panes after it keep their columns.
      x += width + m_cxSplitterGap;
    }
    y += row_current_[static_cast<size_t>(row)] + m_cySplitterGap;
  }
}

void CSplitterWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  RecalcLayout();
}

BEGIN_MESSAGE_MAP(CSplitterWnd, CWnd)
  ON_WM_SIZE()
END_MESSAGE_MAP()
