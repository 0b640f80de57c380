// The draw-command file's layout: header, record classes, fixed header sizes
// and the field offsets the readers and elements use. All values are
// little-endian; coordinates are signed 16-bit device pixels.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/records.h"
#include "platform/win_types.h"

namespace replaycore::record {

inline constexpr BYTE kSignature[8] = {0x44, 0x45, 0x0C, 0x00, 0x10, 0x03, 0x00, 0x03};
inline constexpr DWORD kHeaderSize = 12;

// Type words (low byte class, high byte sub-kind).
inline constexpr WORD kBitmapBlit = 0x0000;
inline constexpr WORD kPatternBlit = 0x0100;
inline constexpr WORD kSetDrawState = 0x0101;
inline constexpr WORD kResetDrawState = 0x0201;
inline constexpr WORD kPixel = 0x0002;
inline constexpr WORD kPixelRect = 0x0102;
inline constexpr WORD kStretchDib = 0x0004;
inline constexpr WORD kStretchDibReuse = 0x0104;
inline constexpr WORD kEnd = 0x00FF;

inline constexpr BYTE kClassBlit = 0;
inline constexpr BYTE kClassFigure = 1;
inline constexpr BYTE kClassPixel = 2;
inline constexpr BYTE kClassDibToDevice = 3;
inline constexpr BYTE kClassStretch = 4;
inline constexpr BYTE kClassText = 5;
inline constexpr BYTE kClassEnd = 0xFF;

inline constexpr BYTE ClassOf(WORD type) { return static_cast<BYTE>(type & 0xFF); }
inline constexpr BYTE SubKindOf(WORD type) { return static_cast<BYTE>(type >> 8); }

// Fixed header sizes.
inline constexpr DWORD kBitmapBlitHeader = 62;
inline constexpr DWORD kPatternBlitHeader = 26;
inline constexpr DWORD kSetDrawStateHeader = 22;
inline constexpr DWORD kResetDrawStateHeader = 2;
inline constexpr DWORD kOwnFigureHeader = 36;
inline constexpr DWORD kStateFigureHeader = 16;
inline constexpr DWORD kPixelHeader = 12;
inline constexpr DWORD kPixelRectHeader = 16;
inline constexpr DWORD kDibToDeviceHeader = 34;
inline constexpr DWORD kStretchDibHeader = 50;
inline constexpr DWORD kStretchDibReuseHeader = 46;
inline constexpr DWORD kTextHeader = 81;
inline constexpr DWORD kLargestFixedHeader = kTextHeader;

// Offsets of the image parts' lengths P and Q.
inline constexpr DWORD kDibToDeviceInfoLength = 26;
inline constexpr DWORD kDibToDeviceImageLength = 30;
inline constexpr DWORD kStretchInfoLength = 42;
inline constexpr DWORD kStretchImageLength = 46;
inline constexpr DWORD kStretchReuseTarget = 42;

// A rectangle whose four values are all 0x8000 stands for none.
inline constexpr std::int16_t kNoRectangle = static_cast<std::int16_t>(0x8000);

// Flag bit of ReadRecord: DIB records without their image part.
inline constexpr DWORD kHeaderOnly = 1;

inline std::uint16_t U16(const BYTE* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::int16_t I16(const BYTE* p) { return static_cast<std::int16_t>(U16(p)); }
// A rectangle of four 16-bit coordinates.
inline RECT Rect16(const BYTE* p) { return RECT{I16(p), I16(p + 2), I16(p + 4), I16(p + 6)}; }
inline std::uint32_t U32(const BYTE* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::int32_t I32(const BYTE* p) { return static_cast<std::int32_t>(U32(p)); }
inline void PutU32(BYTE* p, std::uint32_t v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
  p[2] = static_cast<BYTE>(v >> 16);
  p[3] = static_cast<BYTE>(v >> 24);
}

}  // namespace replaycore::record
