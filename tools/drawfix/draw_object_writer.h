// Writer of draw-object files: the 12-byte header, then pen and brush records
// (a DWORD length and the object data) at the offsets draw-command records name.
#pragma once

#include <cstdint>
#include <span>

#include "drawfix/draw_command_writer.h"

namespace drawfix {

constexpr std::uint16_t kBrushSolid = 0;
constexpr std::uint16_t kBrushHollow = 1;
constexpr std::uint16_t kBrushHatched = 2;
constexpr std::uint16_t kBrushPattern = 3;

class DrawObjectWriter {
 public:
  // `delete_flag` and `references` are the two header words the job queue keeps.
  explicit DrawObjectWriter(std::uint16_t delete_flag = 1, std::uint16_t references = 1);

  std::uint32_t Pen(std::uint16_t style, std::int16_t width_x, std::int16_t width_y, std::uint32_t colour);
  std::uint32_t Brush(std::uint16_t style, std::uint32_t colour, std::int16_t hatch = 0, std::uint32_t bk_colour = 0);
  std::uint32_t SolidBrush(std::uint32_t colour) { return Brush(kBrushSolid, colour); }
  std::uint32_t HatchedBrush(std::int16_t hatch, std::uint32_t colour, std::uint32_t bk_colour) {
    return Brush(kBrushHatched, colour, hatch, bk_colour);
  }
  // Style 3: eight unread bytes, the pattern's BITMAP header, then its rows
  // (bitmap.width_bytes × bitmap.height bytes).
  std::uint32_t PatternBrush(const BitmapHeader& bitmap, std::span<const std::uint8_t> bits);
  // A record of any data, or a length word alone that claims `length` bytes.
  std::uint32_t Object(std::span<const std::uint8_t> data);
  std::uint32_t LengthOnly(std::uint32_t length);

  void Truncate(std::size_t size) {
    if (size < out_.size()) out_.resize(size);
  }
  std::uint32_t Offset() const { return static_cast<std::uint32_t>(out_.size()); }
  const Bytes& bytes() const { return out_; }
  Bytes Take() { return std::move(out_); }

 private:
  Bytes out_;
};

}  // namespace drawfix
