// Shared helpers of the band rasteriser tests: a band buffer with guard bytes
// around it, DRAWMODEs, realized pens and brushes, and small fixtures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bandrast.h"
#include "device/handle_table.h"

namespace bandrast::testing {

// Guard size on each side of the band, so a stray write is noticed only within 64 bytes of either
// end.
constexpr std::size_t kGuard = 64;
constexpr std::uint8_t kGuardByte = 0xA5;

// A caller-owned band buffer inside guard bytes, and the device drawing into it.
class TestBand {
 public:
  // A band whose right and bottom are both 0 is replaced by the whole surface. The buffer is sized
  // from width and height alone, so an explicit band must not span more than that.
  TestBand(WORD depth, LONG width, LONG height, RECT band = {0, 0, 0, 0}, WORD sourceDpi = 360)
      : height_(height) {
    bpp_ = depth == 24 ? 3 : 1;
    // Rows are padded to a multiple of four bytes: 5 pixels at 24 bits need 15 bytes and get a
    // stride of 16.
    stride_ = (width * bpp_ + 3) & ~3;
    storage_.assign(2 * kGuard + static_cast<std::size_t>(stride_) * height, kGuardByte);
    std::memset(bits(), 0xFF, static_cast<std::size_t>(stride_) * height);
    if (band.right == 0 && band.bottom == 0) band = {0, 0, width, height};
    band_ = band;
    BrsSurfaceDesc desc{BRS_TYPE_DIRECT, depth, sourceDpi, width, height, sourceDpi};
    RECT zero{0, 0, 0, 0};
    handle_ = BRSEnable(&desc, &zero, bits(), nullptr);
    if (handle_) BRSControl(handle_, BRS_SETBANDRECT, &band_, nullptr);
  }
  ~TestBand() { BRSDisable(handle_); }
  // The device is given a pointer into storage_ and the destructor disables handle_, so a copy
  // would disable the same handle a second time.
  TestBand(const TestBand&) = delete;
  TestBand& operator=(const TestBand&) = delete;

  BrsHandle* handle() const { return handle_; }
  BrsDevice* device() const { return FindDevice(handle_); }
  std::uint8_t* bits() { return storage_.data() + kGuard; }
  const std::uint8_t* bits() const { return storage_.data() + kGuard; }
  int bpp() const { return bpp_; }
  int stride() const { return stride_; }
  const RECT& band() const { return band_; }
  std::size_t size() const { return static_cast<std::size_t>(stride_) * height_; }
  // Copies the padding at the end of each row as well, so comparing snapshots also reveals writes
  // between the last pixel and the stride.
  std::vector<std::uint8_t> Snapshot() const { return {bits(), bits() + size()}; }

  // Byte address of device pixel (x, y).
  std::uint8_t* At(long x, long y) { return bits() + (y - band_.top) * stride_ + (x - band_.left) * bpp_; }
  // The pixel as bytes: {b, g, r} or {gray}.
  std::vector<std::uint8_t> Pixel(long x, long y) { return {At(x, y), At(x, y) + bpp_}; }
  void Fill(std::uint8_t value) { std::memset(bits(), value, size()); }
  void SetOrigin(LONG x, LONG y) {
    LONG xy[2] = {x, y};
    BRSControl(handle_, BRS_SETORIGIN, xy, nullptr);
  }

  // One index walks the front guard forwards and the rear guard backwards, so both are covered in
  // kGuard steps.
  bool GuardsIntact() const {
    for (std::size_t i = 0; i < kGuard; ++i)
      if (storage_[i] != kGuardByte || storage_[storage_.size() - 1 - i] != kGuardByte) return false;
    return true;
  }

 private:
  LONG height_;
  int bpp_ = 3;
  int stride_ = 0;
  RECT band_{};
  std::vector<std::uint8_t> storage_;
  BrsHandle* handle_ = nullptr;
};

// The structure starts zeroed, so character extra and break justification stay off until a test
// sets them.
inline DRAWMODE Mode(SHORT rop2 = R2_COPYPEN, SHORT bkMode = OPAQUE, DWORD bk = 0xFFFFFF, DWORD text = 0) {
  DRAWMODE mode{};
  mode.Rop2 = rop2;
  mode.bkMode = bkMode;
  mode.bkColor = bk;
  mode.TextColor = text;
  return mode;
}

// The result is zeroed before the call, so a field that realizing does not write reads as 0.
inline BrsPhysBrush RealizeBrush(BrsHandle* handle, WORD style, ULONG_PTR colour, SHORT hatch = 0,
                                 DWORD bkColour = 0) {
  LOGBRUSH logical{style, colour, hatch, bkColour};
  BrsPhysBrush brush{};
  BRSRealizeObject(handle, OBJ_BRUSH, &logical, &brush, nullptr);
  return brush;
}

inline BrsPhysPen RealizePen(BrsHandle* handle, DWORD colour, WORD style = PS_SOLID) {
  LOGPEN logical{style, 1, 1, colour};
  BrsPhysPen pen{};
  BRSRealizeObject(handle, OBJ_PEN, &logical, &pen, nullptr);
  return pen;
}

// Little-endian point data for BRSOutput.
class Points {
 public:
  // The low byte goes first. Shifting the unsigned value keeps negative coordinates well defined:
  // -2 is stored as FE FF.
  Points& i16(int v) {
    bytes_.push_back(static_cast<std::uint8_t>(v));
    bytes_.push_back(static_cast<std::uint8_t>(static_cast<unsigned>(v) >> 8));
    return *this;
  }
  Points& u8(int v) {
    bytes_.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Passes the exact byte count of the points along with the data. The default clip is wide enough
// to leave ordinary test shapes uncut.
inline SHORT Output(TestBand& band, INT style, INT count, const Points& points, const BrsPhysBrush* brush,
                    DRAWMODE* mode, RECT clip = {-30000, -30000, 30000, 30000}, const BrsPhysPen* pen = nullptr) {
  return BRSOutput(band.handle(), style, count, points.data(), pen, brush, mode, &clip, points.size());
}

}  // namespace bandrast::testing
