// The page list: one item per received page, its small picture telling
// whether the page prints; a double-click shows a page, the frame's select
// commands change the chosen items and at print every choice goes to the
// host in list order.
#pragma once

#include "platform/framework/controls.h"
#include "platform/framework/view.h"

namespace peekview {

class CIconListView : public CListView {
  DECLARE_DYNCREATE(CIconListView)

 public:
  CIconListView() = default;
  ~CIconListView() override;

  void AddPage(int page, int select);
  void SetSelection(int select);
  void ReportSelection();
  // Sorts positions first to last (last -1: the last item), highest first.
  void SortByPageNumber(int column, int first, int last);
  int ItemCount() const { return item_count_; }

  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  void OnDraw(CDC*) override {}
  void OnInitialUpdate() override { CListView::OnInitialUpdate(); }

  int OnCreate(LPCREATESTRUCT cs);
  LRESULT OnShowPage(WPARAM wparam, LPARAM lparam);
  void OnDoubleClick(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  int ItemNumber(int position) const;
  void ExchangeItems(int a, int b);

  CImageList images_;
  int item_count_ = 0;
  int last_shown_ = 0;  // 0: none yet
};

}  // namespace peekview
