// The DIB helpers with arbitrary headers, masks and stretch geometry.
#include <cstdint>
#include <cstring>
#include <vector>

#include "elements/dib_utils.h"
#include "fuzz_support.h"

// Splits one input among the DIB helpers: bytes 0 to 39 form an info header, 40 to 51 three colour
// masks, and 52 to 99 twelve 32-bit values for sizes and geometry. Shorter inputs are skipped.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 40 + 12 + 48) return 0;
  std::vector<std::uint8_t> info(data, data + 52);
  // Zero-padded to 1128 bytes, leaving room for a 256-entry colour table behind the header.
  info.resize(40 + 4 * 256 + 64, 0);
  BITMAPINFOHEADER header;
  std::memcpy(&header, info.data(), sizeof header);
  const std::uint64_t stride = replaycore::DibStride(header);
  const std::uint64_t image = replaycore::DibImageSize(header);
  const std::uint64_t table = replaycore::DibHeaderSize(header);
  (void)image;
  if (table <= info.size()) {
    std::vector<std::uint8_t> copy(info.size() + 64);
    // biSize comes straight from the input, so it is capped before the helper relies on it.
    if (header.biSize <= 64 && header.biSize + 4 * 256 <= info.size()) {
      std::memcpy(copy.data(), info.data(), info.size());
      replaycore::CopyInfoHeader(reinterpret_cast<BITMAPINFOHEADER*>(copy.data()),
                                 reinterpret_cast<const BITMAPINFOHEADER*>(info.data()));
    }
  }
  BITMAPCOREHEADER core;
  std::memcpy(&core, data, sizeof core);
  // Up to 8 bits means at most 256 colours, which is what both buffers are sized for.
  if (core.bcBitCount <= 8) {
    std::vector<std::uint8_t> from(12 + 3 * 256, 0), to(40 + 4 * 256, 0);
    std::memcpy(from.data(), data, 12);
    replaycore::CoreToInfoHeader(reinterpret_cast<BITMAPINFOHEADER*>(to.data()),
                                 reinterpret_cast<const BITMAPCOREHEADER*>(from.data()));
  }
  (void)stride;

  DWORD masks[3];
  std::memcpy(masks, data + 40, 12);
  const std::uint8_t* g = data + 52;
  auto value = [&](int i) {
    // The top byte is widened to DWORD first, so its shift does not run into the sign bit of an
    // int.
    return static_cast<LONG>(g[i * 4] | (g[i * 4 + 1] << 8) | (g[i * 4 + 2] << 16) | (static_cast<DWORD>(g[i * 4 + 3]) << 24));
  };
  // Conversion of a small image through the masks.
  const DWORD width = g[0] % 17, rows = g[1] % 9;
  // Width is 0 to 16 and rows 0 to 8, so empty images occur too.
  const std::size_t source = static_cast<std::size_t>(replaycore::Stride32(width)) * rows;
  std::vector<std::uint8_t> in(source, 0), out(static_cast<std::size_t>(replaycore::Stride24(width)) * rows + 1);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = data[i % size];
  // Both conversions share a source sized for 32-bit pixels. Bits of g[2] choose the variants: 5
  // passes masks here, null to the next call, and sets the last stretch argument.
  replaycore::Convert16To24(out.data(), in.data(), width, rows, (g[2] & 1) ? masks : nullptr);
  replaycore::Convert32To24(out.data(), in.data(), width, rows, (g[2] & 2) ? masks : nullptr);

  RECT source_rect;
  replaycore::StretchSteps steps;
  const RECT clip{value(1), value(2), value(3), value(4)};
  // The shifts keep the sign but narrow the range: value(0) >> 8 lies between -8388608 and
  // 8388607.
  replaycore::MapStretchRects(&source_rect, &steps, value(5), value(6), value(7), value(8), value(9), value(10),
                              value(0) >> 8, value(11) >> 4, clip, value(3) >> 3, value(7) >> 5, g[2] & 4);
  return 0;
}
