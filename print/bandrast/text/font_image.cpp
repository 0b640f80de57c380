/*
 * Parses a raster font's header and locates its character table, then answers whether table
 * entries and glyphs lie inside the image. Open has to succeed first, because Entry and GlyphFits
 * work from what it stores. The image is borrowed, not copied, so it must outlive that use.
 */
#include "text/font_image.h"

#include "platform/byte_order.h"

namespace bandrast {
namespace {

constexpr std::size_t kHeaderFieldsEnd = 33;  // through the break character at 32
constexpr std::size_t kTwoWordTable = 49;
constexpr std::size_t kThreeWordTable = 82;

}  // namespace

bool FontImage::Open(const void* image, std::size_t size, unsigned headerOffset) {
  if (!image || headerOffset > size || size - headerOffset < kHeaderFieldsEnd) return false;
  data_ = static_cast<const std::uint8_t*>(image);
  size_ = size;
  headerOffset_ = headerOffset;
  const std::uint8_t* header = data_ + headerOffset;
  type_ = platform::load_le16(header);
  pixWidth_ = platform::load_le16(header + 20);
  pixHeight_ = platform::load_le16(header + 22);
  pitchAndFamily_ = header[24];
  firstChar_ = header[29];
  lastChar_ = header[30];
  defaultChar_ = header[31];
  breakChar_ = header[32];
  // The entry size also picks the offset format in Entry: 4 bytes hold a 16-bit width and offset,
  // 6 bytes a 16-bit width and a 32-bit offset.
  if (type_ == 0x200) {
    tableStart_ = headerOffset + kTwoWordTable;
    entrySize_ = 4;
  } else {
    tableStart_ = headerOffset + kThreeWordTable;
    entrySize_ = 6;
  }
  return true;
}

bool FontImage::Entry(unsigned entry, unsigned* width, std::uint32_t* glyphOffset) const {
  const std::size_t at = tableStart_ + static_cast<std::size_t>(entry) * entrySize_;
  // Testing the start first keeps the unsigned subtraction from wrapping.
  if (at > size_ || size_ - at < entrySize_) return false;
  *width = platform::load_le16(data_ + at);
  *glyphOffset = entrySize_ == 4 ? platform::load_le16(data_ + at + 2) : platform::load_le32(data_ + at + 2);
  return true;
}

bool FontImage::GlyphFits(std::uint32_t glyphOffset, unsigned width) const {
  // Partial column groups take a whole byte: 9 columns by 16 rows need 2 * 16 = 32 bytes.
  const std::size_t bytes = (static_cast<std::size_t>(width) + 7) / 8 * pixHeight_;
  return glyphOffset >= headerOffset_ && glyphOffset <= size_ && size_ - glyphOffset >= bytes;
}

}  // namespace bandrast
