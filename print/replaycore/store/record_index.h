// The record index of a page: 4-byte file offsets in pages of 65536 entries
// (256 KB each, allocated zeroed when first needed) under a level-1 table of
// 32768 page pointers. Both live in private heaps that are dropped whole.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

namespace replaycore {

class RecordIndex {
 public:
  static constexpr DWORD kEntriesPerPage = 0x10000;
  static constexpr DWORD kPageCount = 0x8000;

  // BadAlloc when a heap or the level-1 table cannot be had.
  RecordIndex();
  ~RecordIndex();
  RecordIndex(const RecordIndex&) = delete;
  RecordIndex& operator=(const RecordIndex&) = delete;

  // Stores entry i, allocating its page when missing; OutOfRange for a page
  // number of 32768 or more, BadAlloc for a refused page.
  void Store(DWORD i, DWORD offset) {
    const DWORD number = i >> 16;
    DWORD* page = number < kPageCount ? pages_[number] : nullptr;
    if (!page) page = AddPage(number);
    page[i & 0xFFFF] = offset;
  }
  // The page that holds entry i, allocated when missing (errors as Store).
  DWORD* PageOf(DWORD i) {
    const DWORD number = i >> 16;
    DWORD* page = number < kPageCount ? pages_[number] : nullptr;
    return page ? page : AddPage(number);
  }
  DWORD Entry(DWORD i) const { return pages_[i >> 16][i & 0xFFFF]; }
  DWORD PagesAllocated() const { return pages_allocated_; }
  bool HasPage(DWORD page) const { return page < kPageCount && pages_[page] != nullptr; }

 private:
  DWORD* AddPage(DWORD page);

  HANDLE table_heap_ = nullptr;
  HANDLE page_heap_ = nullptr;
  DWORD** pages_ = nullptr;
  DWORD pages_allocated_ = 0;
};

}  // namespace replaycore
