// The source bitmaps the bitmap benchmarks share: 24-bit, 8-bit palette and
// photo-like RLE8 pictures of kBenchWidth × kBenchHeight, made once, with
// fixed random content.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/byte_order.h"
#include "platform/records.h"

namespace bandrast::bench {

constexpr int kBenchWidth = 2400;  // a 6.7-inch photo row at 360 dpi
constexpr int kBenchHeight = 64;

struct BenchBitmap {
  std::vector<std::uint8_t> info;  // the info header, then the colour table
  std::vector<std::uint8_t> bits;
};

inline std::vector<std::uint8_t> BenchHeader(int bitCount, DWORD compression) {
  platform::ByteWriter w;
  w.u32(40);
  w.i32(kBenchWidth);
  w.i32(kBenchHeight);
  w.u16(1);
  w.u16(static_cast<WORD>(bitCount));
  w.u32(compression);
  w.zeros(20);
  if (bitCount == 8)
    for (int i = 0; i < 256; ++i) w.u32(static_cast<std::uint32_t>(i * 0x010203));
  return w.take();
}

// kind 0: 24-bit, 1: 8-bit palette, 2: RLE8 with runs of 1 to 16 pixels, some absolute.
inline const BenchBitmap& BenchSource(int kind) {
  static BenchBitmap sources[3];
  BenchBitmap& s = sources[kind];
  if (!s.info.empty()) return s;
  std::mt19937 random(1);
  if (kind == 0) {
    s.info = BenchHeader(24, BI_RGB);
    s.bits.resize(static_cast<std::size_t>(kBenchWidth) * 3 * kBenchHeight);
    for (auto& b : s.bits) b = static_cast<std::uint8_t>(random());
  } else if (kind == 1) {
    s.info = BenchHeader(8, BI_RGB);
    s.bits.resize(static_cast<std::size_t>(kBenchWidth) * kBenchHeight);
    for (auto& b : s.bits) b = static_cast<std::uint8_t>(random());
  } else {
    s.info = BenchHeader(8, BI_RLE8);
    for (int r = 0; r < kBenchHeight; ++r) {
      for (int x = 0; x < kBenchWidth;) {
        const int n = std::min(1 + static_cast<int>(random() % 16), kBenchWidth - x);
        if (n >= 3 && random() % 2) {
          s.bits.push_back(0);
          s.bits.push_back(static_cast<std::uint8_t>(n));
          for (int i = 0; i < n; ++i) s.bits.push_back(static_cast<std::uint8_t>(random()));
          if (n % 2) s.bits.push_back(0);
        } else {
          s.bits.push_back(static_cast<std::uint8_t>(n));
          s.bits.push_back(static_cast<std::uint8_t>(random()));
        }
        x += n;
      }
      s.bits.push_back(0);
      s.bits.push_back(0);
    }
    s.bits.push_back(0);
    s.bits.push_back(1);
  }
  return s;
}

}  // namespace bandrast::bench
