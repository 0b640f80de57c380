// One received page: its number, the area count the host gave, its record
// (paper in device dots, rectangles at 72 dpi) and its areas in order.
#pragma once

#include <memory>
#include <vector>

#include "common/preview/preview_interface.h"
#include "platform/framework/object.h"
#include "store/preview_area.h"

namespace peekview {

class CPreviewPage : public CObject {
 public:
  CPreviewPage(int page_number, const PREVIEWPAGEINFO& record, int area_count)
      : page_number_(page_number), area_count_(area_count), record_(record) {}

  int PageNumber() const { return page_number_; }
  int AreaCount() const { return area_count_; }
  const PREVIEWPAGEINFO& Record() const { return record_; }
  RECT PageFrame() const { return record_.page_frame; }
  RECT Paper() const;
  // i = 0..3; an empty rectangle for any other index.
  RECT ImageRect(int i) const;
  RECT PlacementRect(int i) const;

  void AddArea(std::unique_ptr<CPreviewArea> area) { areas_.push_back(std::move(area)); }
  const CPreviewArea* FindArea(int kind, int id) const;
  const std::vector<std::unique_ptr<CPreviewArea>>& Areas() const { return areas_; }

 private:
  int page_number_;
  int area_count_;
  PREVIEWPAGEINFO record_;
  std::vector<std::unique_ptr<CPreviewArea>> areas_;
};

}  // namespace peekview
