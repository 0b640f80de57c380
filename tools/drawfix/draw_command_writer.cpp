/*
 * Lays out draw-command records in one growing buffer. Records with coded parts encode these
 * first, since their lengths stand in the fixed fields, and then write type word, fields and data
 * in file order. The offset of the type word is returned, and a later record can reuse a stretched
 * image by naming that offset. Overrides, raw bytes, patches and truncation let a caller depart
 * from the regular form.
 */
#include "drawfix/draw_command_writer.h"

#include <algorithm>
#include <stdexcept>

#include "drawfix/internal/little_endian.h"

namespace drawfix {

using internal::Put16;
using internal::Put32;

// Adds 32 bytes: four words, two single bytes, the 4 bytes of bits_field and 18 zeros. A blit's
// payload starts right after them.
void PutBitmapHeader(Bytes& out, const BitmapHeader& header, std::uint32_t bits_field) {
  Put16(out, static_cast<std::uint16_t>(header.type));
  Put16(out, static_cast<std::uint16_t>(header.width));
  Put16(out, static_cast<std::uint16_t>(header.height));
  Put16(out, header.width_bytes);
  out.push_back(header.planes);
  out.push_back(header.bits_pixel);
  Put32(out, bits_field);
  out.insert(out.end(), 18, 0);  // the segment fields of the 16-bit header, never read
}

DibImage RawImage(Bytes bits) {
  DibImage image;
  image.form = DibImage::Form::kRaw;
  image.bits = std::move(bits);
  return image;
}

// Takes decoded rows; ImagePart codes them later, and the coding word keeps its default of 1.
DibImage RunImage(Bytes bits, std::uint32_t row_bytes, std::uint32_t rows) {
  DibImage image;
  image.form = DibImage::Form::kPixelRuns;
  image.bits = std::move(bits);
  image.row_bytes = row_bytes;
  image.rows = rows;
  return image;
}

Bytes ImagePart(const DibImage& image) {
  Bytes out;
  switch (image.form) {
    case DibImage::Form::kNone:
      break;
    case DibImage::Form::kRaw:
      // The zero word marks raw bits, so even empty bits give a part of two bytes, whereas kNone
      // gives none.
      Put16(out, 0);
      out.insert(out.end(), image.bits.begin(), image.bits.end());
      break;
    case DibImage::Form::kPixelRuns: {
      // A zero word would mark the coded rows as raw bits.
      if (image.coding == 0) throw std::invalid_argument("pixel runs need a nonzero coding word");
      Put16(out, image.coding);
      const Bytes coded = image.coded_override.empty() ? EncodePixelRuns(image.bits, image.row_bytes, image.rows)
                                                       : image.coded_override;
      out.insert(out.end(), coded.begin(), coded.end());
      break;
    }
  }
  return out;
}

Bytes FontBlock(std::span<const std::uint8_t> font, std::uint32_t row_bytes) {
  // Tested before the row width, so a text without a font may have any font_row_bytes.
  if (font.empty()) return {};
  if (row_bytes == 0) throw std::invalid_argument("font rows need a nonzero width");
  // Rounds up: 100 bytes in rows of 64 need (100 + 63) / 64 = 2 rows, padded to 128 bytes.
  const std::uint32_t rows = static_cast<std::uint32_t>((font.size() + row_bytes - 1) / row_bytes);
  Bytes padded(font.begin(), font.end());
  padded.resize(static_cast<std::size_t>(rows) * row_bytes, 0);
  return EncodeByteRuns(padded, row_bytes, rows);
}

// Offsets count from the start of this header, so the first record stands at 12.
DrawCommandWriter::DrawCommandWriter() {
  out_ = {0x44, 0x45, 0x0C, 0x00, 0x10, 0x03, 0x00, 0x03, 0, 0, 0, 0};
}

void DrawCommandWriter::U16(std::uint16_t v) { Put16(out_, v); }
void DrawCommandWriter::U32(std::uint32_t v) { Put32(out_, v); }

void DrawCommandWriter::PutRect(const Rect16& rect) {
  I16(rect.left);
  I16(rect.top);
  I16(rect.right);
  I16(rect.bottom);
}

std::uint32_t DrawCommandWriter::Begin(std::uint8_t record_class, std::uint8_t sub_kind) {
  const std::uint32_t offset = Offset();
  // The class is the low byte and comes first in the file: 4/1 is 0x0104, written 04 01.
  U16(static_cast<std::uint16_t>(record_class | (sub_kind << 8)));
  return offset;
}

std::uint32_t DrawCommandWriter::Add(const BitmapBlit& r) {
  // A negative height counts as zero rows; cast directly, -1 would become 4294967295. Coding
  // precedes Begin because the payload size goes into the bitmap header.
  const Bytes payload =
      r.payload_override.empty()
          ? EncodeByteRuns(r.rows, r.bitmap.width_bytes, static_cast<std::uint32_t>(std::max<int>(r.bitmap.height, 0)))
          : r.payload_override;
  const std::uint32_t offset = Begin(0, 0);
  for (std::int16_t v : {r.x, r.y, r.cx, r.cy, r.src_x, r.src_y}) I16(v);
  for (std::uint32_t v : {r.brush, r.rop, r.bk_colour, r.text_colour}) U32(v);
  PutBitmapHeader(out_, r.bitmap, static_cast<std::uint32_t>(payload.size()));
  Append(payload);
  return offset;
}

std::uint32_t DrawCommandWriter::Add(const PatternBlit& r) {
  const std::uint32_t offset = Begin(0, 1);
  for (std::int16_t v : {r.x, r.y, r.cx, r.cy}) I16(v);
  for (std::uint32_t v : {r.brush, r.rop, r.bk_colour, r.text_colour}) U32(v);
  return offset;
}

std::uint32_t DrawCommandWriter::Add(const SetState& r) {
  const std::uint32_t offset = Begin(1, 1);
  U32(r.pen);
  U32(r.brush);
  I16(r.rop2);
  I16(r.bk_mode);
  U32(r.bk_colour);
  U32(r.text_colour);
  return offset;
}

std::uint32_t DrawCommandWriter::ResetState() { return Begin(1, 2); }

std::uint32_t DrawCommandWriter::Add(const Figure& r) {
  // Checked before Begin, so a rejected figure leaves the buffer as it was.
  if (r.sub_kind != 3 && r.sub_kind != 5) throw std::invalid_argument("a figure with own pen and brush is 1/3 or 1/5");
  const std::uint32_t offset = Begin(1, r.sub_kind);
  PutRect(r.clip);
  U32(r.pen);
  U32(r.brush);
  I16(r.rop2);
  I16(r.bk_mode);
  U32(r.bk_colour);
  U32(r.text_colour);
  // The count goes out as given, while the byte length comes from the points; the caller keeps
  // them in agreement.
  U16(r.count);
  U32(static_cast<std::uint32_t>(r.points.size()));
  Append(r.points);
  return offset;
}

std::uint32_t DrawCommandWriter::Add(const StateFigure& r) {
  // Kind 5 is excluded because it carries its own pen and brush, for which this layout has no
  // fields.
  if (r.sub_kind != 4 && (r.sub_kind < 6 || r.sub_kind > 10))
    throw std::invalid_argument("a figure in the current state is 1/4 or 1/6 to 1/10");
  const std::uint32_t offset = Begin(1, r.sub_kind);
  PutRect(r.clip);
  U16(r.count);
  U32(static_cast<std::uint32_t>(r.points.size()));
  Append(r.points);
  return offset;
}

std::uint32_t DrawCommandWriter::Add(const Pixel& r) {
  const std::uint32_t offset = Begin(2, 0);
  I16(r.x);
  I16(r.y);
  I16(r.rop2);
  U32(r.colour);
  return offset;
}

std::uint32_t DrawCommandWriter::Add(const PixelRect& r) {
  const std::uint32_t offset = Begin(2, 1);
  for (std::int16_t v : {r.x1, r.y1, r.x2, r.y2, r.rop2}) I16(v);
  U32(r.colour);
  return offset;
}

std::uint32_t DrawCommandWriter::Add(const DibToDevice& r) {
  // ImagePart can throw, so it runs before anything is written. The image size stored below
  // includes the two-byte coding word.
  const Bytes image = ImagePart(r.image);
  const std::uint32_t offset = Begin(3, r.sub_kind);
  PutRect(r.clip);
  I16(r.x);
  I16(r.y);
  U16(r.first_scan);
  U16(r.scan_count);
  U32(r.bk_colour);
  U32(r.text_colour);
  U32(static_cast<std::uint32_t>(r.info.size()));
  U32(static_cast<std::uint32_t>(image.size()));
  Append(r.info);
  Append(image);
  return offset;
}

// Writes the 40 bytes that follow the type word in both 4/0 and 4/1, keeping the two layouts
// alike.
void DrawCommandWriter::PutStretchFields(const StretchDib& r) {
  PutRect(r.clip);
  for (std::int16_t v : {r.dst_x, r.dst_y, r.dst_width, r.dst_height, r.src_x, r.src_y, r.src_width, r.src_height})
    I16(v);
  for (std::uint32_t v : {r.brush, r.rop, r.bk_colour, r.text_colour}) U32(v);
}

std::uint32_t DrawCommandWriter::Add(const StretchDib& r) {
  const Bytes image = ImagePart(r.image);
  const std::uint32_t offset = Begin(4, 0);
  PutStretchFields(r);
  U32(static_cast<std::uint32_t>(r.info.size()));
  U32(static_cast<std::uint32_t>(image.size()));
  Append(r.info);
  Append(image);
  return offset;
}

// The info and image of r are ignored. The offset should be one that Add returned for a 4/0
// record; it is stored as given.
std::uint32_t DrawCommandWriter::AddReuse(const StretchDib& r, std::uint32_t stretch_offset) {
  const std::uint32_t offset = Begin(4, 1);
  PutStretchFields(r);
  U32(stretch_offset);
  return offset;
}

std::uint32_t DrawCommandWriter::Add(const Text& r) {
  const Bytes font = r.font_block_override.empty() ? FontBlock(r.font, r.font_row_bytes) : r.font_block_override;
  const std::uint32_t offset = Begin(5, r.sub_kind);
  PutRect(r.clip);
  PutRect(r.opaque);
  I16(r.x);
  I16(r.y);
  // A set count can differ from the string's real length, which is stored separately below.
  I16(r.count.value_or(static_cast<std::int16_t>(r.string.size())));
  U16(r.options);
  I16(r.bk_mode);
  U32(r.bk_colour);
  U32(r.text_colour);
  for (std::int16_t v : {r.tbreak_extra, r.break_extra, r.break_err, r.break_rem, r.break_count, r.char_extra}) I16(v);
  Append(r.text_xform);
  U32(static_cast<std::uint32_t>(r.string.size()));
  U32(static_cast<std::uint32_t>(font.size()));
  U16(r.font_base);
  U16(0);
  // Widths have a count but no byte size. All of r.widths are written, even when width_count gives
  // another number.
  I16(r.width_count.value_or(static_cast<std::int16_t>(r.widths.size())));
  out_.insert(out_.end(), r.string.begin(), r.string.end());
  Append(font);
  for (std::int16_t w : r.widths) I16(w);
  return offset;
}

// Writes the type word and does not close the writer; further calls still append.
std::uint32_t DrawCommandWriter::End(std::uint8_t sub_kind) { return Begin(0xFF, sub_kind); }

std::uint32_t DrawCommandWriter::Raw(std::span<const std::uint8_t> bytes) {
  const std::uint32_t offset = Offset();
  Append(bytes);
  return offset;
}

void DrawCommandWriter::Patch16(std::uint32_t offset, std::uint16_t value) {
  // The 64-bit sum keeps a huge offset from wrapping: 0xFFFFFFFF + 2 would be 1 in 32 bits. With
  // 12 bytes written, 10 is the last offset allowed.
  if (offset + 2ull > out_.size()) throw std::out_of_range("patch past the end");
  out_[offset] = static_cast<std::uint8_t>(value);
  out_[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void DrawCommandWriter::Patch32(std::uint32_t offset, std::uint32_t value) {
  if (offset + 4ull > out_.size()) throw std::out_of_range("patch past the end");
  for (int i = 0; i < 4; ++i) out_[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void DrawCommandWriter::Truncate(std::size_t size) {
  // Only shrinks, since resizing upwards would append zeros. Later records continue at the cut.
  if (size < out_.size()) out_.resize(size);
}

}  // namespace drawfix
