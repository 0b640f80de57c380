/*
 * Does the size, header and pixel arithmetic for device-independent bitmaps. The size functions
 * and the two header conversions count colour table entries the same way, so a buffer sized from a
 * header holds what the matching conversion writes. Pixel conversion turns the channel masks into
 * shifts and maxima once per call, then scales pixels through them. The stretch mapping sets up a
 * linear map from destination to source, widens the clip to whole source pixels, clamps it and
 * maps the result back. No state is kept between calls.
 */
#include "elements/dib_utils.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace replaycore {

namespace {

// A biClrUsed of zero stands for the full table: at 4 bits that is 1 << 4 = 16 entries.
std::uint64_t TableEntries(const BITMAPINFOHEADER& header) {
  return header.biClrUsed ? header.biClrUsed : (1ull << header.biBitCount);
}

bool Uncompressed(const BITMAPINFOHEADER& header) {
  return header.biCompression == BI_RGB || header.biCompression == BI_BITFIELDS;
}

}  // namespace

// At 8 bits with biClrUsed 0 this is 40 + 4 * 256 = 1064 bytes. Above 8 bits biClrUsed is ignored,
// and bit fields add three 4-byte masks to reach 52.
std::uint64_t DibHeaderSize(const BITMAPINFOHEADER& header) {
  if (header.biBitCount <= 8) return 40 + 4 * TableEntries(header);
  return header.biCompression == BI_BITFIELDS ? 52 : 40;
}

// Gives the size of what CoreToInfoHeader writes, a 40-byte header with four-byte entries, not the
// size of the core header itself.
std::uint64_t CoreHeaderSize(const BITMAPCOREHEADER& header) {
  return header.bcBitCount <= 8 ? 40 + 4 * (1ull << header.bcBitCount) : 40;
}

std::uint64_t DibStride(const BITMAPINFOHEADER& header) {
  if (!Uncompressed(header)) return 0;
  const std::int64_t width = header.biWidth;
  if (width <= 0) return 0;
  // Pixels share bytes here, so the bits are rounded up to 32-bit units: 9 pixels at 4 bits are 36
  // bits, and (36 + 31) / 32 * 4 = 8 bytes.
  if (header.biBitCount < 8) return (header.biBitCount * static_cast<std::uint64_t>(width) + 31) / 32 * 4;
  // Pixels take whole bytes here: 5 pixels at 24 bits are 15 bytes, padded to 16.
  return (header.biBitCount / 8 * static_cast<std::uint64_t>(width) + 3) / 4 * 4;
}

std::uint64_t DibImageSize(const BITMAPINFOHEADER& header) {
  if (!Uncompressed(header)) return header.biSizeImage;
  // Widened before the sign is dropped, because the lowest LONG has no positive counterpart in 32
  // bits.
  const std::int64_t height = header.biHeight;
  return static_cast<std::uint64_t>(height < 0 ? -height : height) * DibStride(header);
}

void CopyInfoHeader(BITMAPINFOHEADER* destination, const BITMAPINFOHEADER* source) {
  // Kept because biSize is overwritten below; with destination equal to source, the start of the
  // table would otherwise be lost.
  const DWORD source_size = source->biSize;
  std::memmove(destination, source, sizeof(BITMAPINFOHEADER));
  destination->biSize = sizeof(BITMAPINFOHEADER);
  auto* to = reinterpret_cast<BYTE*>(destination) + sizeof(BITMAPINFOHEADER);
  const auto* from = reinterpret_cast<const BYTE*>(source);
  // The table follows the source header at that header's own size, while the masks are taken from
  // byte 40 whatever the size. The destination needs room for DibHeaderSize bytes.
  if (destination->biBitCount <= 8)
    std::memmove(to, from + source_size, 4 * TableEntries(*destination));
  else if (destination->biCompression == BI_BITFIELDS)
    std::memmove(to, from + sizeof(BITMAPINFOHEADER), 12);
}

// The zeroed fields leave biCompression at BI_RGB and biClrUsed at 0, so TableEntries later finds
// the same 1 << bcBitCount entries that are written here. The destination needs CoreHeaderSize
// bytes.
void CoreToInfoHeader(BITMAPINFOHEADER* destination, const BITMAPCOREHEADER* source) {
  const BITMAPCOREHEADER core = *source;
  std::memset(destination, 0, sizeof(BITMAPINFOHEADER));
  destination->biSize = sizeof(BITMAPINFOHEADER);
  destination->biWidth = core.bcWidth;
  destination->biHeight = core.bcHeight;
  destination->biPlanes = core.bcPlanes;
  destination->biBitCount = core.bcBitCount;
  if (core.bcBitCount > 8) return;
  const auto* table = reinterpret_cast<const BYTE*>(source) + sizeof(BITMAPCOREHEADER);
  auto* quads = reinterpret_cast<BYTE*>(destination) + sizeof(BITMAPINFOHEADER);
  const std::size_t entries = std::size_t{1} << core.bcBitCount;
  // Backwards: the table grows from three to four bytes an entry.
  for (std::size_t i = entries; i-- > 0;) {
    BYTE entry[3];
    std::memcpy(entry, table + i * 3, 3);
    quads[i * 4] = entry[0];
    quads[i * 4 + 1] = entry[1];
    quads[i * 4 + 2] = entry[2];
    quads[i * 4 + 3] = 0;
  }
}

void MaskShifts(const DWORD masks[3], DWORD shifts[3], DWORD maxima[3]) {
  for (int i = 0; i < 3; ++i) {
    DWORD mask = masks[i];
    DWORD shift = 0;
    DWORD width = 0;
    // A zero mask has no one bit to stop at, so the first loop would never end.
    if (mask) {
      while (!(mask & 1)) {
        mask >>= 1;
        ++shift;
      }
      while (mask & 1) {
        mask >>= 1;
        ++width;
      }
    }
    shifts[i] = shift;
    // 0x7C00 gives shift 10 and width 5, hence 31. A full 32-bit mask is handled apart because
    // shifting a 32-bit value by 32 is undefined.
    maxima[i] = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
  }
}

namespace {

// Index 0 is red, 1 green and 2 blue, in the masks as well as in the shifts and maxima derived
// from them.
struct Channels {
  DWORD masks[3];
  DWORD shifts[3];
  DWORD maxima[3];

  explicit Channels(const DWORD* given, const DWORD (&standard)[3]) {
    for (int i = 0; i < 3; ++i) masks[i] = given ? given[i] : standard[i];
    MaskShifts(masks, shifts, maxima);
  }
  // Maps 0..maximum onto 0..255, rounding down: 16 of 31 gives 16 * 255 / 31 = 131, and 31 gives
  // 255. The zero test avoids a division by zero, and 64 bits keep the product of a wide channel
  // from overflowing.
  BYTE Scale(DWORD pixel, int i) const {
    if (maxima[i] == 0) return 0;
    const std::uint64_t value = (pixel & masks[i]) >> shifts[i];
    return static_cast<BYTE>(value * 255 / maxima[i]);
  }
};

template <int kBytes>
void ConvertTo24(BYTE* destination, const BYTE* source, DWORD width, DWORD rows, const Channels& channels,
                 std::uint64_t source_stride) {
  // A picture without columns has no bytes, and its empty buffers may be null.
  if (width == 0) return;
  const std::uint64_t destination_stride = Stride24(width);
  for (DWORD row = 0; row < rows; ++row) {
    const BYTE* from = source + row * source_stride;
    BYTE* to = destination + row * destination_stride;
    for (DWORD x = 0; x < width; ++x) {
      DWORD pixel = 0;
      // Assembled byte by byte, lowest first, so the source rows need no alignment.
      for (int b = 0; b < kBytes; ++b) pixel |= static_cast<DWORD>(from[x * kBytes + b]) << (8 * b);
      // The channels are stored in reverse order, because the output begins with blue.
      to[x * 3] = channels.Scale(pixel, 2);
      to[x * 3 + 1] = channels.Scale(pixel, 1);
      to[x * 3 + 2] = channels.Scale(pixel, 0);
    }
    // Clears the row padding so that no stale bytes remain: a width of 5 uses 15 of 16 bytes.
    std::memset(to + 3ull * width, 0, destination_stride - 3ull * width);
  }
}

}  // namespace

void Convert16To24(BYTE* destination, const BYTE* source, DWORD width, DWORD rows, const DWORD* masks) {
  static constexpr DWORD kStandard[3] = {0x7C00, 0x03E0, 0x001F};
  // With null masks the pixel 0x7C00 is full red and becomes the bytes 0, 0, 255.
  ConvertTo24<2>(destination, source, width, rows, Channels(masks, kStandard), Stride16(width));
}

void Convert32To24(BYTE* destination, const BYTE* source, DWORD width, DWORD rows, const DWORD* masks) {
  static constexpr DWORD kStandard[3] = {0xFF0000, 0xFF00, 0xFF};
  // With null masks the top byte of a pixel has no influence on the result.
  ConvertTo24<4>(destination, source, width, rows, Channels(masks, kStandard), Stride32(width));
}

namespace {

int Sign(double value) { return value < 0 ? -1 : 1; }

std::int64_t FixedPoint(double value) {
  const double scaled = value * 4294967296.0 + 0.5;
  // Converting a double outside the 64-bit range is undefined, so such values give 0. The negated
  // comparison also catches NaN. As an example in range, 1.5 becomes 6442450944.
  if (!(std::fabs(scaled) < 9.2e18)) return 0;
  return static_cast<std::int64_t>(scaled);
}

// Saturates instead of converting out of range; NaN fails the first comparison and gives the
// minimum.
LONG ToLong(double value) {
  if (!(value > -2147483648.0)) return std::numeric_limits<LONG>::min();
  if (!(value < 2147483647.0)) return std::numeric_limits<LONG>::max();
  return static_cast<LONG>(value);
}

}  // namespace

void MapStretchRects(RECT* source, StretchSteps* steps, LONG dstX, LONG dstY, LONG dstWidth, LONG dstHeight,
                     LONG srcX, LONG srcY, LONG srcWidth, LONG srcHeight, const RECT& clip, LONG imageWidth,
                     LONG imageHeight, bool rowsFromTop) {
  double sy = srcY, shh = srcHeight, sx = srcX, sww = srcWidth, ih = imageHeight, iw = imageWidth;
  // A negative image height flips the source rectangle: with height -100, a source y of 10 becomes
  // 90 and the source height changes sign.
  if (ih < 0) {
    shh = -shh;
    sy = -ih - sy;
    ih = -ih;
  }
  const int sh = Sign(shh), sd = Sign(dstHeight), sw = Sign(sww), sdw = Sign(dstWidth);
  // A zero source height at a nonzero offset becomes the single row before that offset; the width
  // is treated alike below. Only the zero sizes left after this end in the empty result.
  if (shh == 0 && sy != 0 && ih != 0) {
    sy -= 1;
    shh = 1;
  }
  if (sww == 0 && sx != 0 && iw != 0) {
    sx -= 1;
    sww = 1;
  }
  // Nothing of a zero-sized source or destination can be mapped.
  if (dstWidth == 0 || dstHeight == 0 || shh == 0 || sww == 0) {
    *source = RECT{0, 0, 0, 0};
    *steps = StretchSteps{{0, 0, 0, 0}};
    return;
  }
  // Source rows per destination row, negative when exactly one of the two heights is. The early
  // return has ruled out zero, so the divisions by t and v below are sound.
  const double t = shh / dstHeight;
  // Source row = u + t * y from the top, or u - t * y otherwise. Bottom-up, 100 source rows from 0
  // on a destination at y 50 with height 200 give t = 0.5 and u = 125, so a clip of 50..150 needs
  // rows 50 to 100.
  const double u = rowsFromTop ? sy - t * dstY : sy + t * (static_cast<double>(dstY) + dstHeight);
  const double v = sww / dstWidth;
  const double w = sx - v * dstX;
  double top, bottom;
  if (rowsFromTop) {
    if (sh == sd) {
      top = std::floor(u + t * clip.top);
      bottom = std::ceil(u + t * clip.bottom);
    } else {
      top = std::floor(u + t * clip.bottom);
      bottom = std::ceil(u + t * clip.top);
    }
  } else if (sh == sd) {
    top = std::floor(u - t * clip.bottom);
    bottom = std::ceil(u - t * clip.top);
  } else {
    top = std::floor(u - t * clip.top);
    bottom = std::ceil(u - t * clip.bottom);
  }
  double left, right;
  // Opposite signs mirror the picture, so the clip edges swap roles; floor and ceil then widen
  // outwards to whole pixels.
  if (sw == sdw) {
    left = std::floor(w + v * clip.left);
    right = std::ceil(w + v * clip.right);
  } else {
    left = std::floor(w + v * clip.right);
    right = std::ceil(w + v * clip.left);
  }
  if (top < 0) top = 0;
  if (left < 0) left = 0;
  if (bottom > ih) bottom = ih;
  if (right > iw) right = iw;
  *source = RECT{ToLong(left), ToLong(top), ToLong(right), ToLong(bottom)};
  // Taken from the clamped edges, so the steps describe the rectangle actually returned, including
  // what rounding added around the clip.
  steps->values[0] = FixedPoint((left - w) / v);
  steps->values[2] = FixedPoint((right - w) / v);
  if (rowsFromTop) {
    steps->values[1] = FixedPoint((top - u) / t);
    steps->values[3] = FixedPoint((bottom - u) / t);
  } else {
    // Bottom-up, the higher source row lies nearer the top of the destination: in the example
    // above, row 100 maps back to (125 - 100) / 0.5 = 50.
    steps->values[1] = FixedPoint((u - bottom) / t);
    steps->values[3] = FixedPoint((u - top) / t);
  }
}

}  // namespace replaycore
