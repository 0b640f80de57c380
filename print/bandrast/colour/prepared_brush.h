// The brush a drawing call paints with, expanded from the physical brush (or
// pen) and the DRAWMODE: 8 x 8 cells already in band byte order, scaled by
// whole blocks, and their band bytes laid out so a fill only copies them.
#pragma once

#include <cstdint>
#include <vector>

#include "bandrast.h"

namespace bandrast {

class BrsPreparedBrush {
 public:
  static constexpr std::int16_t kSolid = 0;
  static constexpr std::int16_t kPattern = 1;  // every cell painted
  static constexpr std::int16_t kHatched = 2;  // cells painted by their mask
  static constexpr std::int16_t kNone = -1;

  explicit BrsPreparedBrush(int bytesPerPixel) : bpp_(bytesPerPixel) {}

  // Refills the brush; without a DRAWMODE the previous brush stays in force.
  void Prepare(const BrsPhysPen* pen, const BrsPhysBrush* brush, const DRAWMODE* drawMode);

  std::int16_t kind() const { return kind_; }
  std::int16_t rop2() const { return rop2_; }
  int width() const { return 8 * scaleX_; }
  int height() const { return 8 * scaleY_; }
  int bytes_per_pixel() const { return bpp_; }
  int period_bytes() const { return width() * bpp_; }
  // Bytes readable from band_bytes() or mask_bytes() at any column: a whole
  // number of periods, long enough that a fill starts with one long copy.
  std::size_t run_bytes() const { return runPeriods_ * static_cast<std::size_t>(period_bytes()); }

  // Cell and mask of pattern pixel (row, col), 0 <= row < height, 0 <= col < width;
  // the cell holds blue in bits 0-7, green 8-15, red 16-23.
  std::uint32_t cell(int row, int col) const { return cells_[row / scaleY_][col / scaleX_]; }
  std::uint8_t mask(int row, int col) const { return masks_[row / scaleY_][col / scaleX_]; }

  // Band bytes of pattern row `row` starting at pattern column `col`; run_bytes()
  // bytes can be read from there.
  const std::uint8_t* band_bytes(int row, int col) const {
    return rows_.data() + static_cast<std::size_t>(row / scaleY_) * rowBytes_ + static_cast<std::size_t>(col) * bpp_;
  }
  // The mask as band bytes (0x00 or 0xFF per byte), laid out as band_bytes.
  const std::uint8_t* mask_bytes(int row, int col) const {
    return maskRows_.data() + static_cast<std::size_t>(row / scaleY_) * rowBytes_ +
           static_cast<std::size_t>(col) * bpp_;
  }

 private:
  void FillUniform(std::uint32_t bandOrder);
  void BuildRows();

  int bpp_;
  std::int16_t kind_ = kNone;
  std::int16_t rop2_ = 0;
  int scaleX_ = 1;
  int scaleY_ = 1;
  std::uint32_t cells_[8][8] = {};
  std::uint8_t masks_[8][8] = {};
  // The cells the band rows were last built from.
  std::uint32_t builtCells_[8][8] = {};
  std::uint8_t builtMasks_[8][8] = {};
  int builtScaleX_ = 0;
  int builtScaleY_ = 0;
  std::size_t runPeriods_ = 1;
  std::size_t rowBytes_ = 0;  // (runPeriods_ + 1) periods
  std::vector<std::uint8_t> rows_;
  std::vector<std::uint8_t> maskRows_;
};

// Pattern coordinate of a device or buffer coordinate: value mod period, never negative.
inline int PatternPhase(long long value, int period) {
  long long phase = value % period;
  return static_cast<int>(phase < 0 ? phase + period : phase);
}

}  // namespace bandrast
