/*
 * Walks the file once in Index to note where each record starts, then serves elements by index.
 * Lock builds an element or finds the built one and adds a reference, Get hands out its payload,
 * and Unlock deletes it at the last reference unless it is the cached one. Index must come first,
 * because the other calls check against its count. The map of built elements and the bit set are
 * updated together.
 */
#include "store/draw_element_store.h"

#include <algorithm>

#include "elements/element_factory.h"
#include "files/record_format.h"
#include "status/heap_buffer.h"
#include "status/replay_exception.h"

namespace replaycore {

using namespace record;

DrawElementStore::DrawElementStore(void* owner, const char* path)
    : Journal(owner), reader_(std::make_unique<DrawCommandFile>()) {
  reader_->Open(path);
}

DrawElementStore::~DrawElementStore() {
  // UnlockAll drops one reference per element and DestroyElements takes what is still locked. The
  // cached element goes last, since DestroyElements compares against cached_ and skips it.
  UnlockAll();
  DestroyElements();
  if (cached_) delete cached_;
  cached_ = nullptr;
  built_bits_.Release();
}

void DrawElementStore::Index() {
  // Records are sized straight from the bytes read, a piece at a time. The
  // count lives in a register while the loop runs (the index page's stores
  // could otherwise alias it) and is kept in count_ however the loop ends.
  DWORD offset = reader_->FirstRecordOffset();
  const DWORD file_size = reader_->FileSize();
  std::uint64_t i = 0;
  count_ = 0;
  HeapBuffer scan(0);
  DWORD* page = nullptr;
  try {
    for (;;) {
      DWORD available = 0;
      const BYTE* header = reader_->ScanFrom(offset, kLargestFixedHeader, scan, available);
      // Bytes from offset to the piece's end, never past the size known at opening.
      DWORD left = offset >= file_size ? 0 : std::min(available, file_size - offset);
      for (;;) {
        const bool reaches_end = static_cast<std::uint64_t>(offset) + left >= file_size;
        if (left < kLargestFixedHeader && !reaches_end) break;  // the next header may cross the piece
        const DWORD size = RecordSizeAt(header, left, offset, file_size);
        // A size of 0 ends the walk. If it comes at the first record, BitSet::Resize(0) throws
        // InvalidArg and the count stays 0.
        if (size == 0) {
          count_ = static_cast<DWORD>(i);
          built_bits_.Resize(count_);
          return;
        }
        if (i >= kMaxRecords) throw ReplayException::OutOfRange();
        const DWORD entry = static_cast<DWORD>(i);
        // The page is looked up only when an entry starts a new one; the mask works only while
        // kEntriesPerPage is a power of two.
        if ((entry & (RecordIndex::kEntriesPerPage - 1)) == 0 || !page) page = index_.PageOf(entry);
        page[entry & (RecordIndex::kEntriesPerPage - 1)] = offset;
        ++i;
        offset += size;
        // The record reaches or passes the end of this piece, so scanning restarts at the new
        // offset: with 100 bytes left and a size of 120, the next piece starts 120 bytes on.
        if (size >= left) break;
        header += size;
        left -= size;
      }
    }
  } catch (...) {
    count_ = static_cast<DWORD>(i);
    throw;
  }
}

void DrawElementStore::Close() {
  try {
    UnlockAll();
  } catch (...) {
  }
  DestroyElements();
  built_bits_.Release();
  // Cleared last because UnlockAll and Unlock depend on it; from here on Lock, Kind and Bounds
  // throw InvalidArg.
  count_ = 0;
}

WORD DrawElementStore::Kind(DWORD index) {
  if (index >= count_) throw ReplayException::InvalidArg();
  return reader_->RecordType(RecordOffset(index));
}

void DrawElementStore::Bounds(DWORD index, RECT& rect) {
  if (index >= count_) throw ReplayException::InvalidArg();
  reader_->RecordBounds(RecordOffset(index), rect);
}

void DrawElementStore::SetReadMode(int mode) {
  if (mode == read_mode_) return;
  // The cached element was built under the old mode. Elements already locked keep the mode they
  // were built with.
  ReleaseCache();
  read_mode_ = mode;
}

DrawElement* DrawElementStore::Build(DWORD index) {
  const DWORD offset = RecordOffset(index);
  const WORD type = reader_->RecordType(offset);
  ElementSource source{type, offset, reader_.get(), read_mode_, convert_to_24_, this};
  switch (ClassOf(type)) {
    case kClassBlit:
    case kClassFigure:
    case kClassPixel:
    case kClassDibToDevice:
    case kClassText: {
      ReleaseCache();
      auto element = BuildElement(source);
      ++elements_built_;
      return element.release();
    }
    case kClassStretch:
      if (type == kStretchDib) {
        if (cached_ && cached_index_ == index) return cached_;
        // Released before building, so cached_ is null rather than stale if BuildElement throws.
        ReleaseCache();
        auto element = BuildElement(source);
        ++elements_built_;
        cached_ = element.release();
        cached_index_ = index;
        return cached_;
      }
      if (type == kStretchDibReuse) {
        // The cache is left alone here, because the record this one names may be the cached one.
        auto element = BuildElement(source);
        ++elements_built_;
        return element.release();
      }
      throw ReplayException::OutOfRange();
    default:
      throw ReplayException::OutOfRange();
  }
}

LONG DrawElementStore::Lock(DWORD index) {
  if (index >= count_) throw ReplayException::InvalidArg();
  DrawElement* element;
  if (!built_bits_.Test(index)) {
    element = Build(index);
    built_.emplace(index, element);
    built_bits_.Set(index, true);
  } else {
    element = built_.at(index);
  }
  return element->AddRef();
}

void DrawElementStore::Unlock(DWORD index) {
  try {
    if (index >= count_ || !built_bits_.Test(index)) return;
    auto found = built_.find(index);
    if (found == built_.end()) return;
    DrawElement* element = found->second;
    if (element->Release() != 0) return;
    // Entry and bit go before the delete, because an element that names another record unlocks it
    // when destroyed and so re-enters this method.
    built_.erase(found);
    built_bits_.Set(index, false);
    if (element != cached_) DeleteElement(element);
  } catch (...) {
  }
}

void DrawElementStore::UnlockAll() {
  for (DWORD i = 0; i < count_; ++i) Unlock(i);
}

const void* DrawElementStore::Get(DWORD index, int& kind) {
  if (index >= count_ || !built_bits_.Test(index)) throw ReplayException::InvalidArg();
  return built_.at(index)->Payload(reader_.get(), kind);
}

void DrawElementStore::ReleaseCache() {
  if (!cached_) return;
  DrawElement* element = cached_;
  cached_ = nullptr;
  // The cache holds no reference of its own, so this pair tests for locks. An unlocked element
  // goes 0, 1, 0 and is deleted; one locked once goes 1, 2, 1 and is left to its last Unlock.
  element->AddRef();
  if (element->Release() == 0) DeleteElement(element);
}

void DrawElementStore::DeleteElement(DrawElement* element) { delete element; }

void DrawElementStore::DestroyElements() noexcept {
  // Elements still locked more than once: referencing elements first, since
  // they unlock the records they name.
  auto remaining = std::move(built_);
  // With the map empty, an Unlock made by a dying element finds nothing, so no element is deleted
  // twice.
  built_.clear();
  for (auto& [index, element] : remaining) {
    if (element->HoldsOtherRecord()) {
      delete element;
      element = nullptr;
    }
  }
  for (auto& [index, element] : remaining) {
    if (element && element != cached_) delete element;
    built_bits_.Set(index, false);
  }
}

// Relies on offsets ascending, as Index stores them. With 5 records and the offset of record 4, i
// goes 2, 3, 4 while n goes 5, 3, 2. With one record or none the result is 0 without a comparison,
// so a caller unsure of the offset must compare it with RecordOffset of the result.
DWORD DrawElementStore::FindRecordIndex(DWORD offset) const {
  DWORD n = count_;
  DWORD i = n / 2;
  while (n > 1) {
    const DWORD o = RecordOffset(i);
    if (offset < o) {
      n = n / 2;
      i = i - (n + 1) / 2;
    } else if (offset > o) {
      n = (n + 1) / 2;
      i = i + n / 2;
    } else {
      break;
    }
  }
  return i;
}

std::size_t DrawElementStore::IndexBytes() const {
  return static_cast<std::size_t>(index_.PagesAllocated()) * RecordIndex::kEntriesPerPage * sizeof(DWORD) +
         RecordIndex::kPageCount * sizeof(DWORD*) + built_bits_.ByteCount();
}

}  // namespace replaycore
