/*
 * Checks a stored bitmap's header and row data against the resource size, then either points into
 * the resource or copies the rows into a new DIB section; the in-place form owns nothing and stays
 * valid only while the module is loaded.
 */
#include "frame/resource_bitmap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/framework/module_state.h"
#include "platform/resources.h"

namespace peekview {

std::optional<PackedBitmap> FindBitmapResource(UINT id) {
  HMODULE module = AfxGetResourceHandle();
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(static_cast<WORD>(id)), RT_BITMAP);
  if (found == nullptr) return std::nullopt;
  const auto* bytes = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, found)));
  const std::uint64_t size = SizeofResource(module, found);
  if (bytes == nullptr || size < sizeof(BITMAPINFOHEADER)) return std::nullopt;
  BITMAPINFOHEADER header;
  std::memcpy(&header, bytes, sizeof header);
  if (header.biSize < sizeof header || header.biSize > size || header.biWidth <= 0 || header.biHeight == 0 ||
      header.biPlanes != 1 || (header.biBitCount != 24 && header.biBitCount != 32)) {
    return std::nullopt;
  }
  // Rows are padded to four bytes: 5 pixels of 24 bits take 15 bytes, and (15 + 3) & ~3 gives 16.
  // The 64-bit arithmetic keeps large header values from wrapping past the size check below.
  const std::uint64_t stride = (static_cast<std::uint64_t>(header.biWidth) * header.biBitCount / 8 + 3) & ~3ull;
  // A negative height marks rows stored top down; the count is its absolute value.
  const std::uint64_t rows = static_cast<std::uint64_t>(std::abs(static_cast<long long>(header.biHeight)));
  if (header.biSize + stride * rows > size) return std::nullopt;
  PackedBitmap bitmap;
  bitmap.info = reinterpret_cast<const BITMAPINFO*>(bytes);
  bitmap.bits = bytes + header.biSize;
  bitmap.width = header.biWidth;
  bitmap.height = static_cast<int>(rows);
  return bitmap;
}

HBITMAP CreateBitmapFromResource(UINT id) {
  auto packed = FindBitmapResource(id);
  if (!packed) return nullptr;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, packed->info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr || bits == nullptr) return bitmap;
  const BITMAPINFOHEADER& header = packed->info->bmiHeader;
  // The section is made from the same header, so stride and row order match and one copy suffices.
  const std::size_t stride = (static_cast<std::size_t>(header.biWidth) * header.biBitCount / 8 + 3) & ~std::size_t{3};
  std::memcpy(bits, packed->bits, stride * static_cast<std::size_t>(packed->height));
  return bitmap;
}

}  // namespace peekview
