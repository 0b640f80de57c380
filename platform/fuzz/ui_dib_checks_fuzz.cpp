// The device context's bitmap-header, colour-table and palette checks take
// whatever callers and files hand in: any bytes with any claimed sizes must
// give a refusal or a layout that lies wholly inside those sizes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/ui/dib_checks.h"
#include "platform/ui/gdi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  unsigned usage = data[0] & 1;
  std::size_t bits_size = static_cast<std::size_t>(data[1]) * 97 + data[2];
  data += 3;
  size -= 3;
  // An exact-size copy, so that any read beyond the claimed size is caught.
  std::vector<std::uint8_t> bytes(data, data + size);
  auto* info = reinterpret_cast<const BITMAPINFO*>(bytes.data());
  platform::ui::DibLayout layout;
  if (platform::ui::CheckBitmapInfo(info, size, bits_size, usage, layout)) {
    if (layout.header_size + layout.table_size > size) std::abort();
    if (layout.image_size > bits_size) std::abort();
    // Plain rows are stride * height bytes; run-length bits as many as they are encoded in.
    if (layout.run_length == 0 && layout.stride * static_cast<std::size_t>(layout.height) != layout.image_size)
      std::abort();
    if (layout.run_length != 0 && layout.image_size == 0) std::abort();
    if (layout.width <= 0 || layout.width > platform::ui::kMaxSurfaceSide || layout.height <= 0 ||
        layout.height > platform::ui::kMaxSurfaceSide || layout.stride % 4 != 0)
      std::abort();
    if (platform::ui::ClaimedInfoSize(info, usage) != layout.header_size + layout.table_size) std::abort();
  }
  if (platform::ui::CheckLogPalette(reinterpret_cast<const LOGPALETTE*>(bytes.data()), size)) {
    WORD count;
    std::memcpy(&count, bytes.data() + 2, 2);
    if (count == 0 || count > 256 || 4 + std::size_t{count} * 4 > size) std::abort();
  }
  return 0;
}
