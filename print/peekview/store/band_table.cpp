/*
 * Keeps each host entry's pointers aimed at memory the table owns, so an entry's buffer and id
 * list are good only until they are set again or the table goes.
 */
#include "store/band_table.h"

#include <limits>

namespace peekview {

BandTable::BandTable(std::size_t entries) : entries_(entries), id_lists_(entries), bitmaps_(entries) {
  for (auto& entry : entries_) entry = PREVIEWBAND{};
}

void BandTable::SetAreaIds(std::size_t i, std::vector<int> ids) {
  id_lists_[i] = std::move(ids);
  entries_[i].area_ids = id_lists_[i].data();
  entries_[i].area_count = static_cast<DWORD>(id_lists_[i].size());
}

bool BandTable::AllocateBitmap(std::size_t i, std::uint64_t bytes) {
  entries_[i].buffer = nullptr;
  bitmaps_[i].reset();
  // The entry's size field is a DWORD, so 4294967296 bytes is refused here instead of being stored
  // as 0.
  if (bytes == 0 || bytes > std::numeric_limits<DWORD>::max()) {
    entries_[i].size = 0;
    return false;
  }
  entries_[i].size = static_cast<DWORD>(bytes);
  void* block = std::calloc(static_cast<std::size_t>(bytes), 1);
  if (block == nullptr) return false;
  bitmaps_[i].reset(static_cast<std::uint8_t*>(block));
  entries_[i].buffer = bitmaps_[i].get();
  return true;
}

}  // namespace peekview
