// The marks of one page of a sheet that no application drew: frame and cut
// lines around the page and the watermark picture, served as a journal that
// the band renderer replays after the page's own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "marks/mark_elements.h"
#include "store/journal.h"

namespace replaycore {

class MarkJournal : public Journal {
 public:
  // placement: the page's 84-byte entry, not owned.
  explicit MarkJournal(const BYTE* placement);
  ~MarkJournal() override;

  void Index() override {}
  void Close() override {}
  DWORD Count() override { return static_cast<DWORD>(elements_.size()); }
  WORD Kind(DWORD index) override;
  void Bounds(DWORD index, RECT& rect) override;
  // Adds the watermark (printing only, when replay option 14 is on) and the
  // frame lines of the placement.
  void SetupSheet(void* props, DocPropModule* module, int flag) override;
  // The same from the option values: geometry is replay option 2 (32 bytes),
  // the watermark record option 15 (814 bytes) or null for none.
  void AddMarks(const BYTE* geometry, const BYTE* watermark_record);
  void EndSheet() override;
  void SetReadMode(int mode) override { read_mode_ = mode; }
  LONG Lock(DWORD index) override;
  void Unlock(DWORD index) override;
  void UnlockAll() override;
  const void* Get(DWORD index, int& kind) override;

 private:
  MarkElement& At(DWORD index);
  void AddLine(DWORD type, bool vertical, LONG resolution, std::int64_t x0, std::int64_t x1, std::int64_t y0,
               std::int64_t y1);

  const BYTE* placement_;
  std::unique_ptr<BmpFile> watermark_file_;
  std::vector<std::unique_ptr<MarkElement>> elements_;
};

}  // namespace replaycore
