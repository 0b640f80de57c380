// A raster-font image: header, character table and column-strip glyphs in one
// block. Offsets count from the image's start, which may lie before the block:
// the block runs from the header (image + header offset) to image + size.
// Every field, table entry and glyph is checked against that range before it
// is read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bandrast {

class FontImage {
 public:
  // Reads the header at image + headerOffset; false when it lies beyond size.
  bool Open(const void* image, std::size_t size, unsigned headerOffset);

  bool glyph_indexes() const { return (type_ & 0x20) != 0; }
  bool proportional() const { return (pitchAndFamily_ & 1) != 0; }
  unsigned pix_width() const { return pixWidth_; }
  unsigned pix_height() const { return pixHeight_; }
  unsigned first_char() const { return firstChar_; }
  unsigned last_char() const { return lastChar_; }
  unsigned default_char() const { return defaultChar_; }
  unsigned break_char() const { return breakChar_; }

  // Width and glyph offset of table entry `entry`; false when the entry lies
  // beyond the image.
  bool Entry(unsigned entry, unsigned* width, std::uint32_t* glyphOffset) const;
  // True when a glyph `width` pixels wide at glyphOffset lies within the block.
  bool GlyphFits(std::uint32_t glyphOffset, unsigned width) const;
  // The bytes of a glyph (column bytes, pix_height() per group of eight
  // columns); the glyph must have been checked.
  const std::uint8_t* GlyphBits(std::uint32_t glyphOffset) const { return data_ + glyphOffset; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t headerOffset_ = 0;
  std::size_t tableStart_ = 0;  // from the image's start
  std::size_t entrySize_ = 0;
  unsigned type_ = 0;
  unsigned pixWidth_ = 0;
  unsigned pixHeight_ = 0;
  unsigned pitchAndFamily_ = 0;
  unsigned firstChar_ = 0;
  unsigned lastChar_ = 0;
  unsigned defaultChar_ = 0;
  unsigned breakChar_ = 0;
};

}  // namespace bandrast
