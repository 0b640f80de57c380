// The two run decoders with arbitrary row sizes, row counts and streams:
// either a decoded image of exactly R x N bytes or OutOfRange.
#include <cstdint>
#include <vector>

#include "elements/row_decoders.h"
#include "fuzz_support.h"
#include "status/replay_exception.h"

// An 8-byte head picks the decoder, the row size and the row count, and the rest is the stream.
// Only OutOfRange is caught, so any other exception ends the run as a failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  replaycore::fuzzing::Prepare();
  if (size < 9) return 0;
  const bool pixels = data[0] & 1;
  // The mask keeps the row size to 20 bits, at most 1,048,575 bytes.
  const DWORD row_bytes = data[1] | (data[2] << 8) | (static_cast<DWORD>(data[3] & 0x0F) << 16);
  const DWORD rows = data[4] | (data[5] << 8) | (static_cast<DWORD>(data[6]) << 16) | (static_cast<DWORD>(data[7]) << 24);
  const std::uint8_t* stream = data + 8;
  const std::size_t stream_size = size - 8;
  try {
    // The size is checked before the vector is allocated, so a refused combination reaches neither
    // the allocation nor the decoder.
    const std::uint64_t total = pixels ? replaycore::CheckedPixelRunSize(row_bytes, rows, stream_size)
                                       : replaycore::CheckedByteRunSize(row_bytes, rows, stream_size);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(total));
    const std::size_t used = pixels ? replaycore::DecodePixelRuns(stream, stream_size, row_bytes, rows, out.data())
                                    : replaycore::DecodeByteRuns(stream, stream_size, row_bytes, rows, out.data());
    if (used > stream_size) __builtin_trap();
  } catch (const replaycore::ReplayException::OutOfRange&) {
  }
  return 0;
}
