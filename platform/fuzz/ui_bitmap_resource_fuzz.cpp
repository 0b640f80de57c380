// Bitmap resources come from resource libraries that another party builds:
// any bytes must give a refusal or a bitmap whose header, colour table and
// rows all lay inside the resource.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/ui/bitmaps.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  bool section = data[0] & 1;
  // An exact-size copy, so that any read beyond the size is caught.
  std::vector<std::uint8_t> bytes(data + 1, data + size);
  HBITMAP bitmap = platform::ui::CreateBitmapFromPackedDib(bytes.data(), bytes.size(), section);
  if (!bitmap) return 0;
  BITMAP info{};
  if (GetObjectA(bitmap, sizeof info, &info) != static_cast<int>(sizeof info)) std::abort();
  std::size_t rows = static_cast<std::size_t>(info.bmWidthBytes) * static_cast<std::size_t>(info.bmHeight);
  // Run-length rows are decoded into a bitmap of their own, which may be
  // larger than the resource; plain rows are taken from inside it.
  const bool run_length = bytes.size() >= 20 && (bytes[16] == BI_RLE8 || bytes[16] == BI_RLE4) && bytes[17] == 0 &&
                          bytes[18] == 0 && bytes[19] == 0;
  if (info.bmWidth < 1 || info.bmHeight < 1 || (!run_length && rows > bytes.size()) ||
      (info.bmBits != nullptr) != section)
    std::abort();
  if (!DeleteObject(bitmap)) std::abort();
  return 0;
}
