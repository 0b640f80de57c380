// A band table as the host fills it: entries in the host's form, each with
// its bitmap block and its list of area ids owned here.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/preview/preview_interface.h"

namespace peekview {

struct FreeBlock {
  void operator()(void* block) const { std::free(block); }
};

class BandTable {
 public:
  explicit BandTable(std::size_t entries);
  BandTable(const BandTable&) = delete;
  BandTable& operator=(const BandTable&) = delete;

  std::size_t Size() const { return entries_.size(); }
  PREVIEWBAND* Entries() { return entries_.data(); }
  const PREVIEWBAND& Entry(std::size_t i) const { return entries_[i]; }
  void SetAreaIds(std::size_t i, std::vector<int> ids);
  // A zero-filled bitmap block of `bytes` for entry i, its size stored in the
  // entry; false (entry without buffer) when it cannot be obtained or its
  // size does not fit the entry's size field.
  bool AllocateBitmap(std::size_t i, std::uint64_t bytes);

 private:
  std::vector<PREVIEWBAND> entries_;
  std::vector<std::vector<int>> id_lists_;
  std::vector<std::unique_ptr<std::uint8_t, FreeBlock>> bitmaps_;
};

}  // namespace peekview
