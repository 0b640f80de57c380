// A packed device-independent bitmap as a bitmap resource holds it (a header
// of the old 12-byte form or the newer 40-byte one, its colour table, then the
// rows), read in place and checked against the resource's size before
// anything is drawn from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/records.h"

namespace statwin {

struct PackedDib {
  // The drawn size: the old form's 16-bit fields, or the low 16 bits of the
  // newer form's width and height.
  int width = 0;
  int height = 0;
  int bit_count = 0;
  // Entries of the colour table as the header gives them (its colour-count
  // field, else 2 to the power of the bit count; none for 24 bits).
  int colour_count = 0;
  // BI_RGB, the run-length forms BI_RLE8 and BI_RLE4 (bits_size encoded
  // bytes, decoded by the drawing calls), or BI_BITFIELDS (three masks before
  // the colour table).
  DWORD compression = BI_RGB;
  // A 40-byte header (with the masks of a bit-field bitmap) and RGBQUAD colour
  // table equivalent to the resource's, whatever its form, for the drawing calls.
  std::vector<std::uint8_t> info;
  const std::uint8_t* bits = nullptr;
  std::size_t bits_size = 0;

  const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(info.data()); }
  bool Encoded() const { return compression == BI_RLE8 || compression == BI_RLE4; }
  // The colour table, red, green and blue as the resource gives them.
  RGBQUAD Colour(int index) const;
  // True for the 256-colour pictures whose own palette is realised.
  bool HasOwnPalette() const { return colour_count == 256; }
};

// nullopt when the header, the masks, the colour table or the rows do not fit
// `size` bytes, or the rows are compressed otherwise than by run lengths.
std::optional<PackedDib> ReadPackedDib(const void* data, std::size_t size);

}  // namespace statwin
