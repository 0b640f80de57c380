#include "elements/row_decoders.h"

#include <cstring>

#include "elements/payload_checks.h"
#include "status/replay_exception.h"

namespace replaycore {

namespace {

constexpr unsigned kRunMask = 0xC0;
constexpr unsigned kCopyAbove = 0x00;
constexpr unsigned kRepeat = 0x40;
constexpr unsigned kLengthMask = 0x3F;

}  // namespace

std::uint64_t CheckedByteRunSize(DWORD rowBytes, DWORD rowCount, std::size_t streamSize) {
  const std::uint64_t size = static_cast<std::uint64_t>(rowBytes) * rowCount;
  if (size > 0xFFFFFFFFu || size > 63u * static_cast<std::uint64_t>(streamSize)) RejectPayload();
  return size;
}

std::uint64_t CheckedPixelRunSize(DWORD rowBytes, DWORD rowCount, std::size_t streamSize) {
  const std::uint64_t size = static_cast<std::uint64_t>(rowBytes) * rowCount;
  const std::uint64_t units = static_cast<std::uint64_t>(rowBytes / 3) * rowCount;
  if (size > 0xFFFFFFFFu || units > 63u * static_cast<std::uint64_t>(streamSize)) RejectPayload();
  // Rows of filler alone need no stream at all: refuse them rather than
  // produce an image of nothing but padding.
  if (rowCount != 0 && rowBytes != 0 && rowBytes < 3) RejectPayload();
  return size;
}

namespace {

// Runs are at most 63 bytes: while a whole 64-byte block fits both the stream
// and the output, a run is copied as one fixed-size block (the bytes past the
// run are rewritten by the runs that follow), which avoids a library call per
// short run.
constexpr std::size_t kBlock = 64;

inline void CopyBlock(BYTE* to, const BYTE* from) { std::memcpy(to, from, kBlock); }

}  // namespace

std::size_t DecodeByteRuns(const BYTE* stream, std::size_t streamSize, DWORD rowBytes, DWORD rowCount, BYTE* out) {
  // Empty rows hold nothing to decode, however many there are.
  if (rowBytes == 0) return 0;
  BYTE* const out_end = out + static_cast<std::size_t>(rowBytes) * rowCount;
  // Copies from the row above may use whole blocks only when the two cannot overlap.
  const bool block_copies_above = rowBytes >= kBlock;
  std::size_t at = 0;
  for (DWORD row = 0; row < rowCount; ++row) {
    BYTE* line = out + static_cast<std::size_t>(row) * rowBytes;
    DWORD filled = 0;
    while (filled < rowBytes) {
      if (at >= streamSize) RejectPayload();
      const unsigned control = stream[at++];
      const DWORD length = control & kLengthMask;
      if (length > rowBytes - filled) RejectPayload();
      BYTE* target = line + filled;
      const bool block_out = static_cast<std::size_t>(out_end - target) >= kBlock;
      const unsigned kind = control & kRunMask;
      if (kind == kRepeat) {
        if (at >= streamSize) RejectPayload();
        if (block_out)
          std::memset(target, stream[at], kBlock);
        else
          std::memset(target, stream[at], length);
        ++at;
      } else {
        // Literals and copies from the row above differ only in where the
        // bytes come from; choosing the source without a branch keeps their
        // mix (typical of photographs) cheap.
        const bool literal = kind != kCopyAbove;
        if (literal ? length > streamSize - at : row == 0) RejectPayload();
        const BYTE* from = literal ? stream + at : target - rowBytes;
        const bool block = block_out && (literal ? streamSize - at >= kBlock : block_copies_above);
        if (block)
          CopyBlock(target, from);
        else
          std::memcpy(target, from, length);
        at += literal ? length : 0;
      }
      filled += length;
    }
  }
  return at;
}

std::size_t DecodePixelRuns(const BYTE* stream, std::size_t streamSize, DWORD rowBytes, DWORD rowCount, BYTE* out) {
  const DWORD units = rowBytes / 3;
  const DWORD filler = rowBytes % 3;
  if (rowBytes == 0) return 0;
  std::size_t at = 0;
  for (DWORD row = 0; row < rowCount; ++row) {
    BYTE* line = out + static_cast<std::size_t>(row) * rowBytes;
    DWORD filled = 0;
    while (filled < units) {
      if (at >= streamSize) RejectPayload();
      const unsigned control = stream[at++];
      const DWORD length = control & kLengthMask;
      if (length > units - filled) RejectPayload();
      BYTE* target = line + filled * 3;
      const std::size_t bytes = static_cast<std::size_t>(length) * 3;
      switch (control & kRunMask) {
        case kCopyAbove:
          if (row == 0) RejectPayload();
          std::memcpy(target, target - rowBytes, bytes);
          break;
        case kRepeat: {
          if (streamSize - at < 3) RejectPayload();
          const BYTE a = stream[at], b = stream[at + 1], c = stream[at + 2];
          at += 3;
          for (DWORD u = 0; u < length; ++u) {
            target[u * 3] = a;
            target[u * 3 + 1] = b;
            target[u * 3 + 2] = c;
          }
          break;
        }
        default:
          if (bytes > streamSize - at) RejectPayload();
          std::memcpy(target, stream + at, bytes);
          at += bytes;
          break;
      }
      filled += length;
    }
    if (filler) std::memset(line + units * 3, 0, filler);
  }
  return at;
}

}  // namespace replaycore
