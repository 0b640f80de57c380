// Run-length bitmap bits of any bytes, decoded into rows of any checked size:
// nothing is read past the encoded bits and nothing written outside the rows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/ui/dib_checks.h"
#include "platform/ui/dib_run_length.h"
#include "platform/ui/gdi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // The first bytes choose the form and the size of the rows.
  const bool four = (data[0] & 1) != 0;
  const LONG width = 1 + data[1] % 64, height = 1 + data[2] % 64;
  data += 3;
  size -= 3;
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
  } info{};
  info.header = BITMAPINFOHEADER{40, width, height, 1, static_cast<WORD>(four ? 4 : 8), four ? BI_RLE4 : BI_RLE8,
                                 static_cast<DWORD>(size), 0, 0, 0, 0};
  // An exact-size copy, so that any read beyond the encoded bits is caught.
  std::vector<std::uint8_t> bits(data, data + size);
  platform::ui::DibLayout layout;
  const auto* bitmap = reinterpret_cast<const BITMAPINFO*>(&info);
  if (!platform::ui::CheckBitmapInfo(bitmap, sizeof info, bits.size(), DIB_RGB_COLORS, layout)) return 0;
  if (layout.image_size != bits.size() || layout.run_length == 0) std::abort();
  std::vector<BYTE> rows;
  platform::ui::DecodeRunLength(bits.data(), layout, rows);
  if (rows.size() != layout.stride * static_cast<std::size_t>(height)) std::abort();
  return 0;
}
