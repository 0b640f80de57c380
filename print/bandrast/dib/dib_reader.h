// The source side of a device-independent bitmap: its header (core or info
// form), its colour table or channel masks, and its stored rows, all read from
// byte spans whose sizes the caller knows. Nothing is read outside the spans: a
// short colour table is padded with white, and a bitmap whose declared rows do
// not fit its bits is refused.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/records.h"

namespace bandrast {

// Why a bitmap was refused; every refusal draws nothing.
enum class DibRefusal {
  kNone,
  kHeaderTruncated,    // fewer header bytes than the header form (or its masks) needs
  kBadHeaderSize,      // a header size that is neither 12 (core) nor at least 40 (info)
  kBadPlanes,          // planes other than 1
  kUnsupportedFormat,  // a bit count or compression without a pixel reader
  kBadDimensions,      // width or height 0, or a side beyond kMaxDibSide
  kBitsTruncated,      // the declared rows do not fit the bits given
};
const char* DibRefusalName(DibRefusal refusal);

// How the stored pixels are laid out.
enum class DibFormat : std::uint8_t {
  kIndexed1,
  kIndexed4,
  kIndexed8,
  kRle4,    // run-length encoded, decoded to one index byte per pixel
  kRle8,
  kWord16,  // 16-bit words through channel masks (5-5-5 unless bit fields say otherwise)
  kBgr24,
  kBgrx32,
};

// The pixel forms a decoded row is written in.
enum class DibPixelForm : std::uint8_t {
  kBandOrder,    // blue, green, red: a 24-bit band row
  kBitmapOrder,  // red, green, blue: a one-row 24-bit bitmap for the blits
  kGray,         // one gray byte: an 8-bit band row
};
constexpr int BytesPerPixel(DibPixelForm form) { return form == DibPixelForm::kGray ? 1 : 3; }

// Gray level of a colour: (30 red + 59 green + 11 blue) / 100, truncated.
constexpr std::uint8_t GrayLevel(unsigned red, unsigned green, unsigned blue) {
  return static_cast<std::uint8_t>((30 * red + 59 * green + 11 * blue) / 100);
}

// One colour channel of a 16-bit word: value t = ((word & mask) << shift) >> 8,
// widened to 8 bits by adding t >> extend (bit replication).
struct DibChannel {
  std::uint32_t mask = 0;
  std::uint8_t shift = 0;
  std::uint8_t extend = 0;
  std::uint8_t Extract(std::uint32_t word) const {
    std::uint32_t t = ((word & mask) << shift) >> 8;
    return static_cast<std::uint8_t>(t + (t >> extend));
  }
};
// The channel for a bit-field mask (only its low 16 bits count).
DibChannel ChannelFromMask(std::uint32_t mask);

// Source coordinates are 16-bit: no side may exceed this.
constexpr int kMaxDibSide = 32767;

class BrsDibReader {
 public:
  // Reads the header at the start of `info` (a 12-byte core header with
  // three-byte colour entries, or an info header of at least 40 bytes with
  // four-byte entries at offset biSize and bit-field masks at offset 40) and
  // checks the bitmap against `bits`. On a refusal the reader stays unusable.
  DibRefusal Open(std::span<const std::uint8_t> info, std::span<const std::uint8_t> bits);

  bool is_open() const { return open_; }
  int width() const { return width_; }
  int height() const { return height_; }  // always positive
  bool top_down() const { return top_down_; }
  int bit_count() const { return bit_count_; }
  DibFormat format() const { return format_; }
  bool compressed() const { return format_ == DibFormat::kRle4 || format_ == DibFormat::kRle8; }
  // Bytes per stored row of an uncompressed bitmap; 0 for a compressed one.
  std::size_t stride() const { return stride_; }
  std::span<const std::uint8_t> bits() const { return bits_; }
  // Stored row r (0 = first in memory) of an uncompressed bitmap.
  const std::uint8_t* stored_row(int r) const { return bits_.data() + static_cast<std::size_t>(r) * stride_; }

  // Colour-table entries as declared and as present in the header bytes; the
  // working table holds 256 entries, the missing ones white.
  int table_entries() const { return table_entries_; }
  int table_entries_present() const { return table_present_; }
  const std::array<RGBQUAD, 256>& colour_table() const { return table_; }
  // Channels of a 16-bit bitmap (5-5-5 unless bit-field masks were given).
  const DibChannel& red_channel() const { return red_; }
  const DibChannel& green_channel() const { return green_; }
  const DibChannel& blue_channel() const { return blue_; }

  // The working colour table in a pixel form: 256 entries of 3 bytes (blue,
  // green, red or red, green, blue) or of 1 gray byte. Entries beyond the
  // declared table are white.
  void PrepareColourTable(DibPixelForm form, std::array<std::uint8_t, 768>& out) const;

 private:
  bool open_ = false;
  int width_ = 0;
  int height_ = 0;
  bool top_down_ = false;
  int bit_count_ = 0;
  DibFormat format_ = DibFormat::kBgr24;
  std::size_t stride_ = 0;
  std::span<const std::uint8_t> bits_;
  int table_entries_ = 0;
  int table_present_ = 0;
  std::array<RGBQUAD, 256> table_{};
  DibChannel red_, green_, blue_;
};

}  // namespace bandrast
