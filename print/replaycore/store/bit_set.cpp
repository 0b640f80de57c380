/*
 * Packs flags eight to a byte, lowest bit first, so 9 flags take 2 bytes; setting one out of range
 * does nothing.
 */
#include "store/bit_set.h"

#include <cstring>

#include "status/replay_exception.h"

namespace replaycore {

void BitSet::Resize(DWORD n) {
  if (n == 0) throw ReplayException::InvalidArg();
  // Zero until the bytes exist, so a throwing Resize leaves an empty set.
  bits_ = 0;
  bytes_.Resize((static_cast<std::uint64_t>(n) + 7) / 8);
  bits_ = n;
  Fill(false);
}

void BitSet::Release() {
  bytes_.Free();
  bits_ = 0;
}

void BitSet::Fill(bool flag) {
  if (bits_) std::memset(bytes_.data(), flag ? 0xFF : 0x00, ByteCount());
}

void BitSet::Set(DWORD i, bool flag) {
  if (i >= bits_) return;
  BYTE& byte = bytes_.bytes()[i >> 3];
  if (flag)
    byte = static_cast<BYTE>(byte | (1u << (i & 7)));
  else
    byte = static_cast<BYTE>(byte & ~(1u << (i & 7)));
}

}  // namespace replaycore
