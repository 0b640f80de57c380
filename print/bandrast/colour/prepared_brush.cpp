/*
 * Expands a physical brush or pen into 8 x 8 colour cells and masks, then into ready-made rows of
 * band bytes. Prepare fills the cells according to the brush style and ends in BuildRows, which
 * skips its work when cells, masks and scales match the last build. An unsupported style leaves
 * the rows as they were.
 */
#include "colour/prepared_brush.h"

#include <algorithm>
#include <cstring>

#include "colour/colour.h"

namespace bandrast {

void BrsPreparedBrush::FillUniform(std::uint32_t bandOrder) {
  scaleX_ = scaleY_ = 1;
  for (auto& row : cells_)
    for (auto& cell : row) cell = bandOrder;
  for (auto& row : masks_)
    for (auto& mask : row) mask = 0xFF;
}

void BrsPreparedBrush::Prepare(const BrsPhysPen* pen, const BrsPhysBrush* brush, const DRAWMODE* drawMode) {
  if (!drawMode) return;
  rop2_ = drawMode->Rop2;
  if (!brush) {
    // A missing brush paints with the pen's colour, or with 0 when there is no pen either.
    kind_ = kSolid;
    FillUniform(pen ? SwapRedBlue(pen->colour) : 0);
  } else if (brush->style == BS_SOLID) {
    kind_ = kSolid;
    FillUniform(SwapRedBlue(brush->colour));
  } else if (brush->style == BS_HATCHED || brush->style == BS_PATTERN) {
    // A scale byte of 0 would make an empty pattern; it counts as 1.
    scaleX_ = (brush->scale & 0xFF) ? (brush->scale & 0xFF) : 1;
    scaleY_ = (brush->scale >> 8) ? (brush->scale >> 8) : 1;
    const std::uint32_t background = SwapRedBlue(drawMode->bkColor);
    const std::uint32_t text = SwapRedBlue(drawMode->TextColor);
    const bool hatched = brush->style == BS_HATCHED;
    const bool opaque = drawMode->bkMode == OPAQUE;
    const bool monochrome = brush->patternBits == 1;
    kind_ = hatched ? kHatched : kPattern;
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c) {
        std::uint32_t cell = brush->cells[r * 8 + c];
        if (hatched) {
          // A top byte of 0 marks an unpainted hatch cell. Opaque mode paints it in the background
          // colour; otherwise its mask stays 0.
          if (opaque && (cell >> 24) == 0) {
            cells_[r][c] = background;
            masks_[r][c] = 0xFF;
          } else {
            cells_[r][c] = SwapRedBlue(cell);
            masks_[r][c] = static_cast<std::uint8_t>(cell >> 24);
          }
        } else {
          // One-bit patterns take their colours from the DRAWMODE at this point: white cells
          // become background, all others text.
          if (monochrome)
            cells_[r][c] = (cell & 0xFFFFFF) == 0xFFFFFF ? background : text;
          else
            cells_[r][c] = SwapRedBlue(cell);
          masks_[r][c] = 0xFF;
        }
      }
    }
  } else {
    kind_ = kNone;
    return;
  }
  BuildRows();
}

// The built scales start at 0 while real scales are at least 1, so the first call always builds.
void BrsPreparedBrush::BuildRows() {
  // Consecutive calls mostly paint with the same brush: its rows stay valid.
  if (builtScaleX_ == scaleX_ && builtScaleY_ == scaleY_ && std::memcmp(builtCells_, cells_, sizeof cells_) == 0 &&
      std::memcmp(builtMasks_, masks_, sizeof masks_) == 0)
    return;
  builtScaleX_ = scaleX_;
  builtScaleY_ = scaleY_;
  std::memcpy(builtCells_, cells_, sizeof cells_);
  std::memcpy(builtMasks_, masks_, sizeof masks_);
  constexpr std::size_t kRunTarget = 512;
  const int w = width();
  const std::size_t period = static_cast<std::size_t>(period_bytes());
  // At scale 1 and 3 bytes per pixel the period is 24, giving 22 periods or 528 bytes. The extra
  // period in rowBytes_ lets a run start at any column.
  runPeriods_ = std::max<std::size_t>(1, (kRunTarget + period - 1) / period);
  rowBytes_ = (runPeriods_ + 1) * period;
  rows_.resize(8 * rowBytes_);
  maskRows_.resize(8 * rowBytes_);
  // One period per row cell by cell, then copied after itself to the row's end.
  auto repeat = [&](std::uint8_t* row) {
    // The filled part doubles each time, 24, 48, 96, 192, 384, and the last copy is cut to 168 to
    // end at 552.
    for (std::size_t have = period; have < rowBytes_;) {
      const std::size_t chunk = std::min(have, rowBytes_ - have);
      std::memcpy(row + have, row, chunk);
      have += chunk;
    }
  };
  // Eight rows suffice at any vertical scale, because readers divide the row by scaleY_.
  for (int r = 0; r < 8; ++r) {
    std::uint8_t* out = rows_.data() + r * rowBytes_;
    std::uint8_t* maskOut = maskRows_.data() + r * rowBytes_;
    for (int c = 0; c < w; ++c) {
      const int cell = c / scaleX_;
      StoreBandOrder(out + c * bpp_, cells_[r][cell], bpp_);
      std::memset(maskOut + c * bpp_, masks_[r][cell] ? 0xFF : 0x00, bpp_);
    }
    repeat(out);
    repeat(maskOut);
  }
}

}  // namespace bandrast
