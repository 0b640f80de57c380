// One bit per record: which entries of the record index have a built element.
#pragma once

#include "platform/win_types.h"
#include "status/heap_buffer.h"

namespace replaycore {

class BitSet {
 public:
  // n must be nonzero (InvalidArg); all bits clear afterwards.
  void Resize(DWORD n);
  void Release();
  void Fill(bool flag);
  bool Test(DWORD i) const { return i < bits_ && (bytes_.bytes()[i >> 3] >> (i & 7)) & 1; }
  void Set(DWORD i, bool flag);
  DWORD bits() const { return bits_; }
  std::size_t ByteCount() const { return (static_cast<std::size_t>(bits_) + 7) / 8; }

 private:
  DWORD bits_ = 0;
  HeapBuffer bytes_{0};
};

}  // namespace replaycore
