/*
 * Creates the two private heaps and the zeroed level-1 table of a record index, undoing earlier
 * steps before a throw, and adds a zeroed entry page when an inline accessor meets a null pointer.
 */
#include "store/record_index.h"

#include "platform/memory.h"
#include "status/replay_exception.h"

namespace replaycore {

RecordIndex::RecordIndex() {
  table_heap_ = HeapCreate(HEAP_NO_SERIALIZE, 0, 0);
  if (!table_heap_) throw ReplayException::BadAlloc();
  page_heap_ = HeapCreate(HEAP_NO_SERIALIZE, 0, 0);
  if (!page_heap_) {
    HeapDestroy(table_heap_);
    throw ReplayException::BadAlloc();
  }
  // Zeroed memory matters here, because a null pointer is how the accessors tell that a page is
  // missing.
  pages_ = static_cast<DWORD**>(HeapAlloc(table_heap_, HEAP_ZERO_MEMORY, kPageCount * sizeof(DWORD*)));
  if (!pages_) {
    HeapDestroy(page_heap_);
    HeapDestroy(table_heap_);
    throw ReplayException::BadAlloc();
  }
}

RecordIndex::~RecordIndex() {
  HeapDestroy(page_heap_);
  HeapDestroy(table_heap_);
}

DWORD* RecordIndex::AddPage(DWORD page) {
  if (page >= kPageCount) throw ReplayException::OutOfRange();
  auto* entries = static_cast<DWORD*>(HeapAlloc(page_heap_, HEAP_ZERO_MEMORY, kEntriesPerPage * sizeof(DWORD)));
  if (!entries) throw ReplayException::BadAlloc();
  pages_[page] = entries;
  ++pages_allocated_;
  return entries;
}

}  // namespace replaycore
