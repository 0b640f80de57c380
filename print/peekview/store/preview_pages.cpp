/*
 * Guards the job record, the received-page counter and the page list with one mutex, taken afresh
 * in each call. Lookups return raw pointers into pages the list owns; growing the list moves only
 * the owning pointers, so earlier results stay good. Methods that need a page's content call
 * FindPage first and read the page after its lock is released.
 */
#include "store/preview_pages.h"

namespace peekview {

CPreviewPages::CPreviewPages() = default;

// The job record survives a reset; only the counter and the pages go.
void CPreviewPages::Reset() {
  std::lock_guard guard(lock_);
  pages_received_ = 0;
  pages_.clear();
}

void CPreviewPages::CountReceivedPage() {
  std::lock_guard guard(lock_);
  ++pages_received_;
}

int CPreviewPages::PagesReceived() const {
  std::lock_guard guard(lock_);
  return pages_received_;
}

void CPreviewPages::StoreJobInfo(const PREVIEWJOBINFO& info) {
  std::lock_guard guard(lock_);
  job_info_ = info;
}

PREVIEWJOBINFO CPreviewPages::JobInfo() const {
  std::lock_guard guard(lock_);
  return job_info_;
}

int CPreviewPages::Resolution() const {
  std::lock_guard guard(lock_);
  return static_cast<int>(job_info_.resolution);
}

int CPreviewPages::PagesPerSheet() const {
  std::lock_guard guard(lock_);
  return static_cast<int>(job_info_.pages_per_sheet);
}

bool CPreviewPages::ReverseOrder() const {
  std::lock_guard guard(lock_);
  return job_info_.reverse_order != 0;
}

void CPreviewPages::AddPage(std::unique_ptr<CPreviewPage> page) {
  std::lock_guard guard(lock_);
  pages_.push_back(std::move(page));
}

const CPreviewPage* CPreviewPages::FindPage(int number) const {
  std::lock_guard guard(lock_);
  for (const auto& page : pages_) {
    if (page->PageNumber() == number) return page.get();
  }
  return nullptr;
}

const CPreviewPage* CPreviewPages::PageAfter(int number) const {
  std::lock_guard guard(lock_);
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    if (pages_[i]->PageNumber() == number) return i + 1 < pages_.size() ? pages_[i + 1].get() : nullptr;
  }
  return nullptr;
}

const CPreviewPage* CPreviewPages::PageBefore(int number) const {
  std::lock_guard guard(lock_);
  // The test comes before the decrement, so an empty list ends the loop at once instead of
  // wrapping the unsigned index. With pages numbered 1, 2, 2 the search for 2 stops at index 2 and
  // gives index 1.
  for (std::size_t i = pages_.size(); i-- > 0;) {
    if (pages_[i]->PageNumber() == number) return i > 0 ? pages_[i - 1].get() : nullptr;
  }
  return nullptr;
}

int CPreviewPages::AreaCount(int number) const {
  // FindPage takes the mutex itself and std::mutex is not recursive, so the lock must not be held
  // here.
  const CPreviewPage* page = FindPage(number);
  return page ? page->AreaCount() : -1;
}

bool CPreviewPages::RecordAndAreaKeys(int number, PREVIEWPAGEINFO* record, int* kinds, int* ids) const {
  const CPreviewPage* page = FindPage(number);
  if (!page) return false;
  *record = page->Record();
  // The page's area list may be shorter than its count (an area the host
  // could not describe); the rest of the caller's arrays stay as they are.
  const auto& areas = page->Areas();
  // A negative count becomes 0 before the conversion, which would otherwise make it a huge limit.
  const std::size_t limit = page->AreaCount() > 0 ? static_cast<std::size_t>(page->AreaCount()) : 0;
  for (std::size_t k = 0; k < areas.size() && k < limit; ++k) {
    kinds[k] = areas[k]->Kind();
    ids[k] = areas[k]->Id();
  }
  return true;
}

RECT CPreviewPages::PlacementRect(int number, int i) const {
  const CPreviewPage* page = FindPage(number);
  return page ? page->PlacementRect(i) : RECT{};
}

}  // namespace peekview
