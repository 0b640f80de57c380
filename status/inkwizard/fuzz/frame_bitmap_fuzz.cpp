// A frame's bitmap resource over arbitrary bytes: what the reader accepts has
// its colour table and every row of pixels inside the resource.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "drawing/frame_bitmap.h"
#include "platform/byte_order.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> resource(data, size);
  auto frame = inkwizard::ReadFrameBitmap(resource);
  if (!frame) return 0;
  if (frame->bits_offset > size || frame->colours.size() > 256) std::abort();
  const std::uint64_t height = frame->height < 0 ? -static_cast<std::int64_t>(frame->height) : frame->height;
  const std::uint64_t stride = (static_cast<std::uint64_t>(frame->width) * frame->bits_per_pixel + 31) / 32 * 4;
  // Run-length rows are read only as far as the header's size of the bits,
  // and drawn through a decoded copy; plain rows are read whole.
  const std::uint32_t compression = platform::load_le32(data + 16);
  const bool run_length = compression == BI_RLE8 || compression == BI_RLE4;
  const std::uint64_t read = run_length ? platform::load_le32(data + 20) : stride * height;
  if (frame->width <= 0 || read > size - frame->bits_offset) std::abort();
  // Every byte the drawing would read.
  unsigned sum = 0;
  for (std::uint64_t i = 0; i < read; ++i) sum += data[frame->bits_offset + i];
  for (const auto& colour : frame->colours) sum += colour.rgbRed;
  return static_cast<int>(sum & 0);
}
