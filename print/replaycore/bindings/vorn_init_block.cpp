/*
 * Fills the generator's init record. The two init strings still point into the catalogue, which
 * must therefore outlive the block, while the plural strings are copied.
 */
#include "bindings/vorn_init_block.h"

#include <cstring>

#include "output/spool_out_callback.h"
#include "status/replay_exception.h"

namespace replaycore {

using namespace ReplayException;

VornInitBlock::VornInitBlock(FlnHandle* catalogue, void* output) {
  if (!catalogue || !output) throw InvalidArg();
  record_.init1 = catalogue->GetString(FLNID_CMDGENINIT1);
  record_.init2 = catalogue->GetString(FLNID_CMDGENINIT2);
  record_.write = &ReplaySpoolOutCallback;
  record_.write_context = output;
  DWORD count = 0;
  const char* list = catalogue->GetPluralStrings(FLNPLURAL_CMDGEN, &count);
  record_.plural_count = count;
  if (count == 0) return;
  array_ = std::make_unique<char*[]>(count);
  copies_.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    const std::size_t length = std::strlen(list);
    auto copy = std::make_unique<char[]>(length + 1);
    std::memcpy(copy.get(), list, length + 1);
    array_[i] = copy.get();
    // Moving the unique_ptr leaves the characters in place, so the pointer in array_ stays valid.
    copies_.push_back(std::move(copy));
    // Steps past the NUL to the next string: "ab" advances by 3.
    list += length + 1;
  }
  record_.plural_strings = array_.get();
}

}  // namespace replaycore
