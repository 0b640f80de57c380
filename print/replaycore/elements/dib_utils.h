// DIB helpers shared by the elements, the page marks and the photo engine:
// header and row sizes, header conversion, 16- and 32-bit to 24-bit pixels,
// and the source rectangle a stretched DIB needs for a destination clip.
#pragma once

#include <cstdint>

#include "platform/records.h"

namespace replaycore {

// Header plus colour table or masks; 64-bit so that no count overflows it.
std::uint64_t DibHeaderSize(const BITMAPINFOHEADER& header);
std::uint64_t CoreHeaderSize(const BITMAPCOREHEADER& header);
// Bytes per row, a multiple of 4; 0 for compressed DIBs.
std::uint64_t DibStride(const BITMAPINFOHEADER& header);
std::uint64_t DibImageSize(const BITMAPINFOHEADER& header);

// Copies a header of any size into a 40-byte header with its colour table (8
// bits or less) or its three masks (bit fields).
void CopyInfoHeader(BITMAPINFOHEADER* destination, const BITMAPINFOHEADER* source);
void CoreToInfoHeader(BITMAPINFOHEADER* destination, const BITMAPCOREHEADER* source);

// For each mask: zero bits below its lowest one bit, and 2^w - 1 for its w
// consecutive one bits from there (0 and 0 for an empty mask).
void MaskShifts(const DWORD masks[3], DWORD shifts[3], DWORD maxima[3]);

// Pixels through red, green, blue masks (null: 5-5-5 or 8-8-8), scaled to
// 0..255 and stored blue, green, red in rows of (3 x width + 3) & ~3 bytes. An
// empty mask gives 0 in its channel.
void Convert16To24(BYTE* destination, const BYTE* source, DWORD width, DWORD rows, const DWORD* masks);
void Convert32To24(BYTE* destination, const BYTE* source, DWORD width, DWORD rows, const DWORD* masks);
inline std::uint64_t Stride16(DWORD width) { return (2ull * width + 3) & ~3ull; }
inline std::uint64_t Stride24(DWORD width) { return (3ull * width + 3) & ~3ull; }
inline std::uint64_t Stride32(DWORD width) { return 4ull * width; }

// Steps are 32.32 fixed point: left, top, right, bottom mapped back to the
// destination.
struct StretchSteps {
  std::int64_t values[4];
};
// The source rectangle (clamped to the image) that the destination clip needs.
// Zero destination or source sizes give an empty rectangle and zero steps.
void MapStretchRects(RECT* source, StretchSteps* steps, LONG dstX, LONG dstY, LONG dstWidth, LONG dstHeight,
                     LONG srcX, LONG srcY, LONG srcWidth, LONG srcHeight, const RECT& clip, LONG imageWidth,
                     LONG imageHeight, bool rowsFromTop);

}  // namespace replaycore
