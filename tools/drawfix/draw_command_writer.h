// Writer of draw-command files: the 12-byte header, then one record per call,
// laid out field by field as the recorder writes them. Each call returns the
// file offset of the record it wrote, which 4/1 records name.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "drawfix/run_coding.h"

namespace drawfix {

constexpr std::uint32_t kNone = 0xFFFFFFFF;  // no pen or brush
constexpr std::uint32_t kSrcCopy = 0x00CC0020;
constexpr std::uint32_t kPatCopy = 0x00F00021;

struct Rect16 {
  std::int16_t left = 0, top = 0, right = 0, bottom = 0;
};
// Four times 0x8000: no clip rectangle (figures) or no opaque rectangle (text).
constexpr Rect16 kNoRect{-32768, -32768, -32768, -32768};

// The 32-byte BITMAP header of a blit source or a pattern; bits stands in the
// file where the pointer was (the payload size in a 0/0 record).
struct BitmapHeader {
  std::int16_t type = 0;
  std::int16_t width = 0;
  std::int16_t height = 0;
  std::uint16_t width_bytes = 0;
  std::uint8_t planes = 1;
  std::uint8_t bits_pixel = 1;
};
void PutBitmapHeader(Bytes& out, const BitmapHeader& header, std::uint32_t bits_field);

// 0/0: blit of a source bitmap, whose rows travel byte-run coded.
struct BitmapBlit {
  std::int16_t x = 0, y = 0, cx = 0, cy = 0, src_x = 0, src_y = 0;
  std::uint32_t brush = kNone, rop = kSrcCopy, bk_colour = 0xFFFFFF, text_colour = 0;
  BitmapHeader bitmap;
  Bytes rows;  // bitmap.width_bytes × bitmap.height bytes, top row first
  Bytes payload_override;  // when not empty: the payload as it stands (R, N, rows)
};

// 0/1: blit of the brush alone.
struct PatternBlit {
  std::int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::uint32_t brush = kNone, rop = kPatCopy, bk_colour = 0xFFFFFF, text_colour = 0;
};

// 1/1: current pen, brush and draw mode for the figures up to the next 1/2.
struct SetState {
  std::uint32_t pen = kNone, brush = kNone;
  std::int16_t rop2 = 13, bk_mode = 1;  // R2_COPYPEN, transparent
  std::uint32_t bk_colour = 0xFFFFFF, text_colour = 0;
};

// 1/3 (style 4) and 1/5 (style 5): figure with its own pen and brush.
struct Figure {
  std::uint8_t sub_kind = 3;
  Rect16 clip = kNoRect;
  std::uint32_t pen = kNone, brush = kNone;
  std::int16_t rop2 = 13, bk_mode = 1;
  std::uint32_t bk_colour = 0xFFFFFF, text_colour = 0;
  std::uint16_t count = 0;
  Bytes points;
};

// 1/4 and 1/6 to 1/10: figure in the current state.
struct StateFigure {
  std::uint8_t sub_kind = 4;
  Rect16 clip;  // also the bounds
  std::uint16_t count = 0;
  Bytes points;
};

// 2/0 and 2/1.
struct Pixel {
  std::int16_t x = 0, y = 0, rop2 = 13;
  std::uint32_t colour = 0;
};
struct PixelRect {
  std::int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0, rop2 = 13;
  std::uint32_t colour = 0;
};

// Image part of records 3 and 4/0: nothing (Q = 0), the bits as they are
// (coding 0) or pixel-run coded rows of R bytes (any other coding word).
struct DibImage {
  enum class Form { kNone, kRaw, kPixelRuns };
  Form form = Form::kNone;
  std::uint16_t coding = 1;  // written for kPixelRuns
  Bytes bits;                // kRaw: the bits; kPixelRuns: row_bytes × rows decoded bytes
  std::uint32_t row_bytes = 0, rows = 0;
  Bytes coded_override;  // kPixelRuns: when not empty, the R, N, rows block as it stands
};
DibImage RawImage(Bytes bits);
DibImage RunImage(Bytes bits, std::uint32_t row_bytes, std::uint32_t rows);
Bytes ImagePart(const DibImage& image);

// 3: DIB to device.
struct DibToDevice {
  std::uint8_t sub_kind = 0;  // never examined
  Rect16 clip;
  std::int16_t x = 0, y = 0;
  std::uint16_t first_scan = 0, scan_count = 0;
  std::uint32_t bk_colour = 0xFFFFFF, text_colour = 0;
  Bytes info;  // BITMAPINFO: header and colour table or masks
  DibImage image;
};

// 4/0, and 4/1 naming the offset of a 4/0 record for its image.
struct StretchDib {
  Rect16 clip;
  std::int16_t dst_x = 0, dst_y = 0, dst_width = 0, dst_height = 0;
  std::int16_t src_x = 0, src_y = 0, src_width = 0, src_height = 0;
  std::uint32_t brush = kNone, rop = kSrcCopy, bk_colour = 0xFFFFFF, text_colour = 0;
  Bytes info;
  DibImage image;
};

// 5: text. The font block is the raster font from its header on, byte-run
// coded in rows of font_row_bytes (the last row padded with zeros); offsets
// inside the font count from font_base bytes before the block.
struct Text {
  std::uint8_t sub_kind = 0;  // never examined
  Rect16 clip;
  Rect16 opaque = kNoRect;
  std::int16_t x = 0, y = 0;
  std::optional<std::int16_t> count;  // unset: the string's length
  std::uint16_t options = 4;
  std::int16_t bk_mode = 1;
  std::uint32_t bk_colour = 0xFFFFFF, text_colour = 0;
  std::int16_t tbreak_extra = 0, break_extra = 0, break_err = 0, break_rem = 0, break_count = 0, char_extra = 0;
  std::array<std::uint8_t, 19> text_xform{};
  std::string string;
  Bytes font;  // from the FONTINFO header on; empty: no font block
  std::uint16_t font_base = 0;
  std::uint32_t font_row_bytes = 64;
  std::vector<std::int16_t> widths;
  std::optional<std::int16_t> width_count;  // unset: widths.size()
  Bytes font_block_override;      // when not empty: the coded block as it stands
};

class DrawCommandWriter {
 public:
  DrawCommandWriter();  // the header: "DE", 12, 0x0310, 0x0300, four free bytes

  std::uint32_t Add(const BitmapBlit& record);
  std::uint32_t Add(const PatternBlit& record);
  std::uint32_t Add(const SetState& record);
  std::uint32_t ResetState();
  std::uint32_t Add(const Figure& record);
  std::uint32_t Add(const StateFigure& record);
  std::uint32_t Add(const Pixel& record);
  std::uint32_t Add(const PixelRect& record);
  std::uint32_t Add(const DibToDevice& record);
  std::uint32_t Add(const StretchDib& record);
  std::uint32_t AddReuse(const StretchDib& record, std::uint32_t stretch_offset);  // 4/1
  std::uint32_t Add(const Text& record);
  std::uint32_t End(std::uint8_t sub_kind = 0);  // the type word 0x??FF alone
  std::uint32_t Raw(std::span<const std::uint8_t> bytes);  // anything, for broken files

  // Changes written bytes in place (broken variants).
  void Patch16(std::uint32_t offset, std::uint16_t value);
  void Patch32(std::uint32_t offset, std::uint32_t value);
  void Truncate(std::size_t size);

  std::uint32_t Offset() const { return static_cast<std::uint32_t>(out_.size()); }
  const Bytes& bytes() const { return out_; }
  Bytes Take() { return std::move(out_); }

 private:
  std::uint32_t Begin(std::uint8_t record_class, std::uint8_t sub_kind);
  void PutRect(const Rect16& rect);
  void PutStretchFields(const StretchDib& record);
  void U16(std::uint16_t v);
  void I16(std::int16_t v) { U16(static_cast<std::uint16_t>(v)); }
  void U32(std::uint32_t v);
  void Append(std::span<const std::uint8_t> bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }

  Bytes out_;
};

// Font block as record 5 carries it: `font` padded to whole rows, byte-run coded.
Bytes FontBlock(std::span<const std::uint8_t> font, std::uint32_t row_bytes);

}  // namespace drawfix
