// A frame's bitmap resource read for drawing: the header, the colour table
// and where the pixels start, every part checked against the resource's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/ui/gdi.h"

namespace inkwizard {

struct FrameBitmap {
  LONG width = 0;
  LONG height = 0;  // as stored: negative for a top-down bitmap
  WORD bits_per_pixel = 0;
  std::vector<RGBQUAD> colours;  // the colour table the palette is built from
  std::size_t info_size = 0;     // header, masks and colour table
  std::size_t bits_offset = 0;   // == info_size
};

// The colours a frame's palette takes: the header's count of used colours,
// else 2, 16 and 256 for 1, 4 and 8 bits per pixel, none for more.
std::size_t PaletteColourCount(WORD bits_per_pixel, DWORD colours_used);
// nullopt when the header, the colour table or the pixels reach past the
// resource, or the layout is not one the device can draw.
std::optional<FrameBitmap> ReadFrameBitmap(std::span<const std::uint8_t> resource);

}  // namespace inkwizard
