// The page store: the job's record and every page received, in arrival
// order. The frame's thread appends pages while the render thread reads the
// current one, so the list is guarded; a page is complete (areas and all)
// before it is appended and never changes or goes afterwards, so a page
// found here may be read without the lock until the store is reset.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "common/preview/preview_interface.h"
#include "platform/framework/object.h"
#include "store/preview_page.h"

namespace peekview {

class CPreviewPages : public CObject {
 public:
  CPreviewPages();

  void Reset();
  void CountReceivedPage();
  int PagesReceived() const;

  void StoreJobInfo(const PREVIEWJOBINFO& info);
  PREVIEWJOBINFO JobInfo() const;
  int Resolution() const;
  int PagesPerSheet() const;
  bool ReverseOrder() const;

  void AddPage(std::unique_ptr<CPreviewPage> page);
  const CPreviewPage* FindPage(int number) const;
  // The page that follows, in list order, the first page numbered n; none
  // when that page is the last or there is none.
  const CPreviewPage* PageAfter(int number) const;
  // The page before, in list order, the last page numbered n.
  const CPreviewPage* PageBefore(int number) const;
  // -1 when no page is numbered n.
  int AreaCount(int number) const;
  // The page's record and, per area in order, its kind and id (arrays of
  // the page's area count). FALSE when no page is numbered n.
  bool RecordAndAreaKeys(int number, PREVIEWPAGEINFO* record, int* kinds, int* ids) const;
  RECT PlacementRect(int number, int i) const;

 private:
  mutable std::mutex lock_;
  int pages_received_ = 0;
  PREVIEWJOBINFO job_info_{};
  std::vector<std::unique_ptr<CPreviewPage>> pages_;
};

}  // namespace peekview
