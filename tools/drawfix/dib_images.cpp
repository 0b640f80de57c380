/*
 * Makes bitmaps with repeatable content as two byte vectors, header data and pixel bits. Up to 8
 * bits a pixel, a pattern of palette indices is computed first, then packed into padded rows or
 * passed to one of two RLE coders, which share a row splitter and differ in the bytes they emit.
 * Deeper pixels are computed as numbers and stored low byte first. Rows are made in storage order,
 * so row 0 is the bottom one unless the height is negative.
 */
#include "drawfix/dib_images.h"

#include <cstdlib>
#include <random>
#include <stdexcept>

namespace drawfix {
namespace {

// Red rises and green falls over the full range while blue wraps modulo 256: at 4 bits, entry 3
// has level 3 * 255 / 15 = 51, giving red 51, green 204, blue 111.
std::vector<RGBQUAD> ColourTable(int bit_count) {
  const int entries = 1 << bit_count;
  std::vector<RGBQUAD> table;
  for (int i = 0; i < entries; ++i) {
    const int level = entries > 1 ? i * 255 / (entries - 1) : 0;
    // Distinct colours, not only greys, so a swapped channel shows.
    table.push_back(Colour(static_cast<BYTE>(level), static_cast<BYTE>(255 - level), static_cast<BYTE>(i * 37)));
  }
  return table;
}

// The image size field stands at offset 20 of the info header. InfoHeader leaves it zero, and the
// coded length is known only after encoding.
void SetImageSize(Bytes& info, std::uint32_t size) {
  for (int i = 0; i < 4; ++i) info[20 + i] = static_cast<std::uint8_t>(size >> (8 * i));
}

// Index of pixel (x, row) of the pattern, below `levels`.
unsigned PatternIndex(std::int32_t x, std::int32_t row, unsigned seed, unsigned levels) {
  // Dividing by 3 gives each index three pixels; adding the row shifts the steps by one group per
  // row.
  return (static_cast<unsigned>(x / 3 + row) + seed) % levels;
}

// Runs of equal indices, or absolute stretches of at least 3 (RLE8: padded to
// a word), for one row.
template <typename EmitRun, typename EmitAbsolute>
void RleRow(std::span<const std::uint8_t> row, EmitRun run, EmitAbsolute absolute) {
  std::size_t i = 0;
  while (i < row.size()) {
    std::size_t n = 1;
    while (i + n < row.size() && n < 255 && row[i + n] == row[i]) ++n;
    // A stretch needs three pixels, because after a zero byte the counts 0, 1 and 2 mean end of
    // line, end of bitmap and delta. Shorter remainders go out as runs.
    if (n >= 2 || row.size() - i < 3) {
      run(row[i], n);
      i += n;
      continue;
    }
    // The stretch stops before the next equal pair, which then becomes a run: 1 2 3 4 4 gives the
    // stretch 1 2 3 and two 4s. In 1 2 3 3 only two pixels would fit, so the 1 goes out alone.
    std::size_t m = 1;
    while (i + m < row.size() && m < 255 && !(i + m + 1 < row.size() && row[i + m] == row[i + m + 1])) ++m;
    if (m < 3) {
      run(row[i], 1);
      i += 1;
      continue;
    }
    absolute(row.subspan(i, m));
    i += m;
  }
}

}  // namespace

// The width must not be negative. Five pixels of 24 bits are 120 bits, and (120 + 31) / 32 * 4
// gives 16 bytes.
std::uint32_t DibRowBytes(std::int32_t width, int bit_count) {
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(width) * bit_count + 31) / 32 * 4);
}

Bytes EncodeRle8(std::span<const std::uint8_t> pixels, std::int32_t width, std::int32_t rows) {
  Bytes out;
  for (std::int32_t r = 0; r < rows; ++r) {
    RleRow(
        pixels.subspan(static_cast<std::size_t>(r) * width, width),
        [&](std::uint8_t value, std::size_t n) {
          out.push_back(static_cast<std::uint8_t>(n));
          out.push_back(value);
        },
        [&](std::span<const std::uint8_t> values) {
          out.push_back(0);
          out.push_back(static_cast<std::uint8_t>(values.size()));
          out.insert(out.end(), values.begin(), values.end());
          if (values.size() % 2) out.push_back(0);
        });
    out.push_back(0);
    // The last row ends with 0 1, end of bitmap, in place of the end-of-line pair 0 0. With no
    // rows, the line after the loop supplies it.
    out.push_back(r + 1 == rows ? 1 : 0);
  }
  if (!rows) out.insert(out.end(), {0, 1});
  return out;
}

Bytes EncodeRle4(std::span<const std::uint8_t> pixels, std::int32_t width, std::int32_t rows) {
  Bytes out;
  for (std::int32_t r = 0; r < rows; ++r) {
    RleRow(
        pixels.subspan(static_cast<std::size_t>(r) * width, width),
        [&](std::uint8_t value, std::size_t n) {
          out.push_back(static_cast<std::uint8_t>(n));
          // A coded run alternates between the two nibbles, so one colour must fill both.
          out.push_back(static_cast<std::uint8_t>((value & 15) << 4 | (value & 15)));
        },
        [&](std::span<const std::uint8_t> values) {
          out.push_back(0);
          out.push_back(static_cast<std::uint8_t>(values.size()));
          const std::size_t start = out.size();
          for (std::size_t k = 0; k < values.size(); k += 2)
            out.push_back(static_cast<std::uint8_t>((values[k] & 15) << 4 |
                                                    (k + 1 < values.size() ? values[k + 1] & 15 : 0)));
          // Padding goes by packed bytes, not pixels: pixels 1 to 5 become 00 05 12 34 50 00, the
          // last byte being the pad.
          if ((out.size() - start) % 2) out.push_back(0);
        });
    out.push_back(0);
    out.push_back(r + 1 == rows ? 1 : 0);
  }
  if (!rows) out.insert(out.end(), {0, 1});
  return out;
}

DibFixture PatternDib(std::int32_t width, std::int32_t height, int bit_count, DWORD compression, unsigned seed,
                      const std::vector<DWORD>& masks) {
  const std::int32_t rows = std::abs(height);
  const bool rle = compression == BI_RLE8 || compression == BI_RLE4;
  // Each RLE form fits one depth and masks need 16 or 32 bits; only the height may carry a sign.
  if ((compression == BI_RLE8 && bit_count != 8) || (compression == BI_RLE4 && bit_count != 4) ||
      (compression == BI_BITFIELDS && bit_count != 16 && bit_count != 32) || width < 0)
    throw std::invalid_argument("no such DIB");
  DibFixture dib;
  if (bit_count <= 8) {
    dib.info = InfoHeader(width, height, static_cast<WORD>(bit_count), compression, ColourTable(bit_count));
    const unsigned levels = 1u << bit_count;
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(width) * rows);
    for (std::int32_t r = 0; r < rows; ++r)
      for (std::int32_t x = 0; x < width; ++x)
        indices[static_cast<std::size_t>(r) * width + x] = static_cast<std::uint8_t>(PatternIndex(x, r, seed, levels));
    if (rle) {
      dib.bits = compression == BI_RLE8 ? EncodeRle8(indices, width, rows) : EncodeRle4(indices, width, rows);
      SetImageSize(dib.info, static_cast<std::uint32_t>(dib.bits.size()));
      return dib;
    }
    const std::uint32_t stride = DibRowBytes(width, bit_count);
    dib.bits.assign(static_cast<std::size_t>(stride) * rows, 0);
    for (std::int32_t r = 0; r < rows; ++r)
      for (std::int32_t x = 0; x < width; ++x) {
        const unsigned bit = static_cast<unsigned>(x) * bit_count;
        // The leftmost pixel takes the highest bits: at 4 bits, x = 3 starts at bit 12, so it goes
        // to byte 1 with shift 0. The OR needs the zeroed buffer.
        const unsigned shift = 8 - bit_count - bit % 8;
        dib.bits[static_cast<std::size_t>(r) * stride + bit / 8] |=
            static_cast<std::uint8_t>(indices[static_cast<std::size_t>(r) * width + x] << shift);
      }
    return dib;
  }
  std::vector<DWORD> used_masks = masks;
  // Masks affect the header alone; the pixel values below do not depend on them.
  if (compression == BI_BITFIELDS && used_masks.empty())
    used_masks = bit_count == 16 ? std::vector<DWORD>{0xF800, 0x07E0, 0x001F}
                                 : std::vector<DWORD>{0xFF0000, 0x00FF00, 0x0000FF};
  dib.info = InfoHeader(width, height, static_cast<WORD>(bit_count), compression, {}, 0,
                        compression == BI_BITFIELDS ? used_masks : std::vector<DWORD>{});
  const std::uint32_t stride = DibRowBytes(width, bit_count);
  dib.bits.assign(static_cast<std::size_t>(stride) * rows, 0);
  const int bytes = bit_count / 8;
  for (std::int32_t r = 0; r < rows; ++r)
    for (std::int32_t x = 0; x < width; ++x) {
      // Depth 32 is a case of its own because shifting 1u by 32 is undefined. At 24 bits with seed
      // 0, x = 1 in row 0 gives 0x010305, stored as 05 03 01.
      const std::uint32_t v = (static_cast<std::uint32_t>(x) * 0x010305u + static_cast<std::uint32_t>(r) * 0x070B0Du +
                               seed * 0x111111u) &
                              (bit_count == 32 ? 0xFFFFFFFFu : (1u << bit_count) - 1);
      for (int b = 0; b < bytes; ++b)
        dib.bits[static_cast<std::size_t>(r) * stride + static_cast<std::size_t>(x) * bytes + b] =
            static_cast<std::uint8_t>(v >> (8 * b));
    }
  return dib;
}

DibFixture PhotoDib(std::int32_t width, std::int32_t height, unsigned seed) {
  DibFixture dib;
  dib.info = InfoHeader(width, height, 24);
  const std::uint32_t stride = DibRowBytes(width, 24);
  dib.bits.assign(static_cast<std::size_t>(stride) * height, 0);
  // This generator's sequence is fixed by the standard, so a seed repeats its picture. Only ground
  // pixels draw from it, in loop order.
  std::mt19937 random(seed);
  for (std::int32_t r = 0; r < height; ++r) {
    std::uint8_t* row = dib.bits.data() + static_cast<std::size_t>(r) * stride;
    for (std::int32_t x = 0; x < width; ++x) {
      // Flat sky in the upper part, textured ground below: both kinds of rows.
      const bool sky = r > height / 2;
      const unsigned noise = sky ? 0 : random() % 8;
      // The divisors exceed the size by one, so a gradient stays below its span: ground blue is at
      // most 40 + 89 + 7 = 136.
      row[3 * x] = static_cast<std::uint8_t>(sky ? 200 + r * 40 / (height + 1) : 40 + (x * 90) / (width + 1) + noise);
      row[3 * x + 1] = static_cast<std::uint8_t>(sky ? 150 : 90 + (r * 100) / (height + 1) + noise);
      row[3 * x + 2] = static_cast<std::uint8_t>(sky ? 110 : 60 + ((x + r) % 64) + noise);
    }
  }
  return dib;
}

}  // namespace drawfix
