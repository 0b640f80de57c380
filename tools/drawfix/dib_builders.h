// Small bitmaps written byte by byte: info and core headers with colour
// tables or masks, and bits, as a caller would hand them over.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/byte_order.h"
#include "platform/records.h"

namespace drawfix {

struct DibFixture {
  std::vector<std::uint8_t> info;  // header, then colour table or masks
  std::vector<std::uint8_t> bits;
};

// An info header of 40 bytes followed by the given colour entries (blue,
// green, red, reserved each) or masks (red, green, blue).
inline std::vector<std::uint8_t> InfoHeader(LONG width, LONG height, WORD bitCount, DWORD compression = BI_RGB,
                                            const std::vector<RGBQUAD>& colours = {}, DWORD coloursUsed = 0,
                                            const std::vector<DWORD>& masks = {}, WORD planes = 1) {
  platform::ByteWriter w;
  w.u32(40);
  w.i32(width);
  w.i32(height);
  w.u16(planes);
  w.u16(bitCount);
  w.u32(compression);
  w.u32(0);  // image size: never read
  w.i32(0);
  w.i32(0);
  w.u32(coloursUsed);
  w.u32(0);
  for (DWORD mask : masks) w.u32(mask);
  for (const RGBQUAD& c : colours) {
    w.u8(c.rgbBlue);
    w.u8(c.rgbGreen);
    w.u8(c.rgbRed);
    w.u8(c.rgbReserved);
  }
  return w.take();
}

// A 12-byte core header followed by three-byte colour entries.
inline std::vector<std::uint8_t> CoreHeader(WORD width, WORD height, WORD bitCount,
                                            const std::vector<RGBQUAD>& colours = {}) {
  platform::ByteWriter w;
  w.u32(12);
  w.u16(width);
  w.u16(height);
  w.u16(1);
  w.u16(bitCount);
  for (const RGBQUAD& c : colours) {
    w.u8(c.rgbBlue);
    w.u8(c.rgbGreen);
    w.u8(c.rgbRed);
  }
  return w.take();
}

constexpr RGBQUAD Colour(BYTE red, BYTE green, BYTE blue) { return RGBQUAD{blue, green, red, 0}; }

}  // namespace drawfix
