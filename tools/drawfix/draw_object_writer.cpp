/*
 * Lays out each object little-endian in a scratch buffer, and `Object` then appends its length and
 * bytes to the shared `out_`. Each record call returns the offset its length word got, so the
 * first record after the constructor lands at 12. A pen of 10 data bytes there puts the next
 * record at 26.
 */
#include "drawfix/draw_object_writer.h"

#include "drawfix/internal/little_endian.h"

namespace drawfix {

using internal::Put16;
using internal::Put32;

DrawObjectWriter::DrawObjectWriter(std::uint16_t delete_flag, std::uint16_t references) {
  out_ = {0x4F, 0x45, 0x0C, 0x00, 0x00, 0x03, 0x00, 0x03};
  Put16(out_, delete_flag);
  Put16(out_, references);
}

std::uint32_t DrawObjectWriter::Pen(std::uint16_t style, std::int16_t width_x, std::int16_t width_y,
                                    std::uint32_t colour) {
  Bytes data;
  Put16(data, style);
  Put16(data, static_cast<std::uint16_t>(width_x));
  Put16(data, static_cast<std::uint16_t>(width_y));
  Put32(data, colour);
  return Object(data);
}

std::uint32_t DrawObjectWriter::Brush(std::uint16_t style, std::uint32_t colour, std::int16_t hatch,
                                      std::uint32_t bk_colour) {
  Bytes data;
  Put16(data, style);
  Put32(data, colour);
  Put16(data, static_cast<std::uint16_t>(hatch));
  Put32(data, bk_colour);
  return Object(data);
}

std::uint32_t DrawObjectWriter::PatternBrush(const BitmapHeader& bitmap, std::span<const std::uint8_t> bits) {
  Bytes data;
  Put16(data, kBrushPattern);
  Put32(data, 0);  // becomes the pointer to the BITMAP when realized
  Put16(data, 0);
  Put32(data, 0);
  data.insert(data.end(), 8, 0);  // bytes 12 to 19, never read
  // The fields above fill exactly 20 bytes, so the header starts at byte 20, where the page dump
  // expects it.
  PutBitmapHeader(data, bitmap, 0);
  data.insert(data.end(), bits.begin(), bits.end());
  return Object(data);
}

std::uint32_t DrawObjectWriter::Object(std::span<const std::uint8_t> data) {
  const std::uint32_t offset = Offset();
  Put32(out_, static_cast<std::uint32_t>(data.size()));
  out_.insert(out_.end(), data.begin(), data.end());
  return offset;
}

std::uint32_t DrawObjectWriter::LengthOnly(std::uint32_t length) {
  const std::uint32_t offset = Offset();
  // No data follows, so whatever is appended next sits where this record's data would be.
  Put32(out_, length);
  return offset;
}

}  // namespace drawfix
