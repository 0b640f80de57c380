// Whole DIBs for recorded pages: every bit depth from 1 to 32, RLE4 and RLE8
// images, bit-field masks, top-down rows and photo-like pictures, with
// deterministic content.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "drawfix/dib_builders.h"
#include "drawfix/run_coding.h"

namespace drawfix {

// Bytes of one uncompressed row: a multiple of 4.
std::uint32_t DibRowBytes(std::int32_t width, int bit_count);

// A DIB of width × |height| pixels (height < 0: rows top-down). Depths 1, 4
// and 8 get a full colour table; 16 and 32 with BI_BITFIELDS get the masks
// 565 and FF0000/FF00/FF (or `masks` when given); BI_RLE8 at depth 8 and
// BI_RLE4 at depth 4 give coded bits and biSizeImage. The pixels are a
// diagonal pattern shifted by `seed`.
DibFixture PatternDib(std::int32_t width, std::int32_t height, int bit_count, DWORD compression = BI_RGB,
                      unsigned seed = 0, const std::vector<DWORD>& masks = {});

// A 24-bit bottom-up picture with smooth gradients and fine noise, as a
// scanned photo gives; rows compress partly under the pixel-run coding.
DibFixture PhotoDib(std::int32_t width, std::int32_t height, unsigned seed = 1);

// RLE coding of rows of colour indices (`pixels` holds width × rows indices,
// bottom row first as the bits are stored): runs and absolute stretches, an
// end-of-line after each row and the end-of-bitmap mark.
Bytes EncodeRle8(std::span<const std::uint8_t> pixels, std::int32_t width, std::int32_t rows);
Bytes EncodeRle4(std::span<const std::uint8_t> pixels, std::int32_t width, std::int32_t rows);

}  // namespace drawfix
