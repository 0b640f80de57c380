// Bitmap-header, colour-table and palette checks.
#include "platform/ui/dib_checks.h"

#include <cstdint>
#include <cstring>

#include "platform/ui/gdi.h"

namespace platform::ui {
namespace {

constexpr std::size_t kInfoHeaderSize = sizeof(BITMAPINFOHEADER);

bool valid_depth(int bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32; }

// Header, masks and table sizes of a header already known to be readable.
bool header_layout(const BITMAPINFOHEADER& header, unsigned usage, DibLayout& layout) {
  // Headers longer than the basic 40 bytes are accepted; the upper limit also keeps the later size
  // sums small.
  if (header.biSize < kInfoHeaderSize || header.biSize > 4096) return false;
  if (header.biPlanes != 1 || !valid_depth(header.biBitCount)) return false;
  if (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS) return false;
  if (header.biWidth <= 0 || header.biWidth > kMaxSurfaceSide) return false;
  // The range is tested before the sign is dropped below, since negating the lowest LONG would
  // overflow.
  if (header.biHeight == 0 || header.biHeight < -kMaxSurfaceSide || header.biHeight > kMaxSurfaceSide) return false;
  layout.width = header.biWidth;
  layout.height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  layout.top_down = header.biHeight < 0;
  layout.bits_per_pixel = header.biBitCount;
  layout.header_size = header.biSize;
  layout.bit_fields = false;
  layout.run_length = 0;
  if (header.biCompression == BI_BITFIELDS) {
    if (header.biBitCount != 16 && header.biBitCount != 32) return false;
    layout.bit_fields = true;
  } else if ((header.biCompression == BI_RLE8 && header.biBitCount == 8) ||
             (header.biCompression == BI_RLE4 && header.biBitCount == 4)) {
    // Run lengths are written from the bottom row up only.
    if (layout.top_down) return false;
    layout.run_length = header.biCompression;
  } else if (header.biCompression != BI_RGB) {
    return false;
  }
  // At 8 bits or fewer the table has at most one entry per pixel value, and a biClrUsed of 0 means
  // the full table: 16 entries at 4 bits.
  std::size_t most = header.biBitCount <= 8 ? (std::size_t{1} << header.biBitCount) : 0;
  if (header.biBitCount <= 8) {
    if (header.biClrUsed > most) return false;
    layout.colours = header.biClrUsed ? header.biClrUsed : most;
  } else {
    if (header.biClrUsed > 256) return false;
    layout.colours = header.biClrUsed;
  }
  std::size_t entry = usage == DIB_PAL_COLORS ? 2 : 4;
  // The 12 bytes of masks count only after a basic header, because a longer one holds them within
  // its own size. A full 8-bit table takes 1024 bytes as colours or 512 as palette indices.
  layout.table_size = layout.colours * entry + (layout.bit_fields && header.biSize == kInfoHeaderSize ? 12 : 0);
  // Rows are padded to whole DWORDs: 3 pixels at 24 bits are 72 bits, which round up to 96, or 12
  // bytes.
  std::uint64_t stride = ((static_cast<std::uint64_t>(layout.width) * header.biBitCount + 31) / 32) * 4;
  layout.stride = static_cast<std::size_t>(stride);
  layout.image_size = static_cast<std::size_t>(stride * static_cast<std::uint64_t>(layout.height));
  if (layout.run_length) {
    layout.image_size = header.biSizeImage;  // 0 until the caller's size is known
    return true;
  }
  // A stated size may be 0 or larger than the rows need; image_size keeps the computed value
  // either way.
  if (header.biSizeImage != 0 && header.biSizeImage < layout.image_size) return false;
  return true;
}

}  // namespace

// The layout is reset first but may be partly filled when a check fails, so it is usable only
// after true.
bool CheckBitmapInfo(const BITMAPINFO* info, std::size_t info_size, std::size_t bits_size, unsigned usage,
                     DibLayout& layout) {
  layout = DibLayout{};
  if (!info || info_size < kInfoHeaderSize) return false;
  BITMAPINFOHEADER header;
  // Copied out because the caller's bytes may not be aligned for the structure.
  std::memcpy(&header, info, sizeof header);
  if (header.biSize > info_size) return false;
  if (!header_layout(header, usage, layout)) return false;
  if (layout.header_size + layout.table_size > info_size) return false;
  if (layout.run_length && layout.image_size == 0) {
    // Encoded bits of no stated length run to the end of what the caller has.
    if (bits_size == SIZE_MAX || bits_size == 0) return false;
    layout.image_size = bits_size;
  }
  return layout.image_size <= bits_size;
}

// No size is passed here, so the caller must guarantee that a whole BITMAPINFOHEADER is readable
// at `info`.
std::size_t ClaimedInfoSize(const BITMAPINFO* info, unsigned usage) {
  if (!info) return 0;
  BITMAPINFOHEADER header;
  std::memcpy(&header, info, sizeof header);
  DibLayout layout;
  if (!header_layout(header, usage, layout)) return 0;
  return layout.header_size + layout.table_size;
}

bool CheckLogPalette(const LOGPALETTE* palette, std::size_t size) {
  if (!palette || size < 4) return false;
  WORD version, count;
  std::memcpy(&version, palette, 2);
  std::memcpy(&count, reinterpret_cast<const BYTE*>(palette) + 2, 2);
  if (version != 0x300 || count == 0 || count > 256) return false;
  // The entries follow two WORDs: 16 entries of 4 bytes need 4 + 64 = 68 bytes.
  return 4 + std::size_t{count} * sizeof(PALETTEENTRY) <= size;
}

}  // namespace platform::ui
