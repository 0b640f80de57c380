// The two run codings of the draw-command file. Each row is a sequence of runs
// whose control byte gives a length in its low six bits: 0x00 copies from the
// row above, 0x40 repeats one value, 0x80 and 0xC0 carry literals. Byte runs
// count bytes; pixel runs count three-byte units and leave R mod 3 filler
// bytes per row, which are zeroed. Every run must fit its row and the stream,
// the first row may not copy from above: OutOfRange otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win_types.h"

namespace replaycore {

// The decoded size R x N after checking that the stream can produce it (each
// control byte yields at most 63 lengths); OutOfRange otherwise.
std::uint64_t CheckedByteRunSize(DWORD rowBytes, DWORD rowCount, std::size_t streamSize);
std::uint64_t CheckedPixelRunSize(DWORD rowBytes, DWORD rowCount, std::size_t streamSize);

// Decode rowCount rows into out (rowBytes x rowCount bytes); returns the
// stream bytes used.
std::size_t DecodeByteRuns(const BYTE* stream, std::size_t streamSize, DWORD rowBytes, DWORD rowCount, BYTE* out);
std::size_t DecodePixelRuns(const BYTE* stream, std::size_t streamSize, DWORD rowBytes, DWORD rowCount, BYTE* out);

}  // namespace replaycore
