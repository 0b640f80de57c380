// The static splitter: a window of fixed rows and columns whose panes are
// views made by run-time class. Each row and column keeps an ideal size;
// the last one takes what is left. Panes have the ids
// AFX_IDW_PANE_FIRST + 16 × row + column.
#pragma once

#include <vector>

#include "platform/framework/frame.h"

class CSplitterWnd : public CWnd {
  DECLARE_DYNAMIC(CSplitterWnd)

 public:
  BOOL CreateStatic(CWnd* parent, int rows, int columns, DWORD style = WS_CHILD | WS_VISIBLE,
                    UINT id = AFX_IDW_PANE_FIRST);
  // Makes the pane's view from its class; its size becomes the row's and
  // column's ideal size.
  virtual BOOL CreateView(int row, int column, CRuntimeClass* view_class, SIZE initial_size, CCreateContext* context);
  CWnd* GetPane(int row, int column) const;
  int IdFromRowCol(int row, int column) const { return static_cast<int>(AFX_IDW_PANE_FIRST) + row * 16 + column; }
  int GetRowCount() const { return static_cast<int>(row_ideal_.size()); }
  int GetColumnCount() const { return static_cast<int>(column_ideal_.size()); }
  void SetColumnInfo(int column, int ideal, int minimum);
  void SetRowInfo(int row, int ideal, int minimum);
  void GetColumnInfo(int column, int& current, int& minimum) const;
  void GetRowInfo(int row, int& current, int& minimum) const;
  // Places the panes in the client area.
  virtual void RecalcLayout();

  int m_cxSplitterGap = 6;
  int m_cySplitterGap = 6;

  void OnSize(UINT type, int cx, int cy);
  DECLARE_MESSAGE_MAP()

 private:
  std::vector<int> row_ideal_, row_minimum_, row_current_;
  std::vector<int> column_ideal_, column_minimum_, column_current_;
};
