/*
 * Converts logical pens and brushes into the physical records that drawing calls receive later.
 * RealizeObjectFor selects by kind, copies the input into a local structure and passes it to the
 * pen or brush routine, which builds a complete record and copies it to the output. Colours pass
 * through the device's ColorInfo on the way. The result is a nonzero code on success and 0 on
 * failure.
 */
#include "colour/realize.h"

#include <cstring>

#include "device/brs_device.h"

namespace bandrast {
namespace {

constexpr LONG kRealized = 0x8000;
constexpr LONG kRealizedSolid = 0x8002;

// Hatch rows; bit 7 is the leftmost cell, a 0 bit is a line cell.
constexpr std::uint8_t kHatchRows[6][8] = {
    {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // HS_HORIZONTAL
    {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F},  // HS_VERTICAL
    {0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFE},  // HS_FDIAGONAL
    {0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F},  // HS_BDIAGONAL
    {0x00, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F},  // HS_CROSS
    {0x7D, 0xBB, 0xD7, 0xEF, 0xD7, 0xBB, 0x7D, 0xFE},  // HS_DIAGCROSS
};

// Any style except PS_NULL becomes PS_SOLID, so dashed pens are realized as solid ones.
LONG RealizePen(BrsDevice& device, const LOGPEN& pen, BrsPhysPen* out) {
  BrsPhysPen result;
  result.style = pen.lopnStyle == PS_NULL ? PS_NULL : PS_SOLID;
  result.widthX = pen.lopnWidthX;
  result.widthY = pen.lopnWidthY;
  result.colour = device.ColorInfo(pen.lopnColor, nullptr);
  std::memcpy(out, &result, sizeof result);
  return kRealized;
}

// Pattern cells keep their drawn mark; their colour is the device's.
std::uint32_t DeviceCell(BrsDevice& device, std::uint32_t cell) {
  return (device.ColorInfo(cell & 0xFFFFFF, nullptr) & 0xFFFFFF) | (cell & 0xFF000000u);
}

// Takes the top left 8 x 8 pixels of a bitmap; smaller bitmaps, or ones without bits, are refused.
// A depth other than 24 or 8 is read as one bit per pixel.
bool ReadPattern(const BITMAP* bitmap, BrsPhysBrush& brush) {
  if (!bitmap || !bitmap->bmBits || bitmap->bmWidth < 8 || bitmap->bmHeight < 8) return false;
  const int bits = bitmap->bmBitsPixel;
  const int rowBytesNeeded = bits == 24 ? 24 : bits == 8 ? 8 : 1;
  if (bitmap->bmWidthBytes < rowBytesNeeded) return false;
  const auto* base = static_cast<const std::uint8_t*>(bitmap->bmBits);
  brush.patternBits = static_cast<WORD>(bits == 24 ? 24 : bits == 8 ? 8 : 1);
  for (int r = 0; r < 8; ++r) {
    const std::uint8_t* row = base + static_cast<std::size_t>(r) * bitmap->bmWidthBytes;
    for (int c = 0; c < 8; ++c) {
      std::uint32_t cell;
      // The top byte is the drawn mark. A gray sample of 0x80 becomes 0xFF808080; in a one-bit row
      // a set bit gives unmarked white and a clear bit gives marked black.
      if (bits == 24)
        cell = row[c * 3] | (row[c * 3 + 1] << 8) | (row[c * 3 + 2] << 16) | 0xFF000000u;
      else if (bits == 8)
        cell = 0xFF000000u + row[c] * 0x010101u;
      else
        cell = (row[0] & (0x80 >> c)) ? 0x00FFFFFFu : 0xFF000000u;
      brush.cells[r * 8 + c] = cell;
    }
  }
  if (brush.patternBits == 1) brush.colour = 0;
  return true;
}

LONG RealizeBrush(BrsDevice& device, WORD sourceDpi, const LOGBRUSH& logical, BrsPhysBrush* out) {
  BrsPhysBrush brush;
  // Clearing first gives styles without cells a defined record, since the whole structure is
  // copied out even when the result is 0.
  std::memset(&brush, 0, sizeof brush);
  brush.style = logical.lbStyle;
  brush.hatch = static_cast<WORD>(logical.lbHatch);
  brush.patternBits = 0;
  brush.scale = BrushScaleWord(sourceDpi);
  brush.colour = device.ColorInfo(static_cast<DWORD>(logical.lbColor), nullptr);
  LONG result = 0;
  switch (logical.lbStyle) {
    case BS_SOLID:
      result = kRealizedSolid;
      break;
    case BS_HOLLOW:
      result = kRealized;
      break;
    case BS_HATCHED: {
      // The table has six rows, so the hatch must be checked before it serves as an index.
      if (logical.lbHatch < 0 || logical.lbHatch > 5) break;
      const std::uint32_t line = (brush.colour & 0xFFFFFF) | 0xFF000000u;
      // DeviceCell keeps the top byte of lbBkColor. When that is 0, the cell counts as unpainted,
      // and a transparent background mode leaves it out.
      const std::uint32_t background = DeviceCell(device, logical.lbBkColor);
      for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
          brush.cells[r * 8 + c] = (kHatchRows[logical.lbHatch][r] & (0x80 >> c)) ? background : line;
      result = kRealized;
      break;
    }
    case BS_PATTERN:
      // For this style lbColor carries a pointer to a BITMAP instead of a colour.
      if (!ReadPattern(reinterpret_cast<const BITMAP*>(logical.lbColor), brush)) break;
      for (auto& cell : brush.cells) cell = DeviceCell(device, cell);
      result = kRealized;
      break;
    default:
      break;
  }
  std::memcpy(out, &brush, sizeof brush);
  return result;
}

}  // namespace

// Integer division gives 600 a factor of 1 (0x0101), 720 a factor of 2 (0x0202) and 1440 a factor
// of 3 (0x0303).
WORD BrushScaleWord(WORD sourceDpi) { return static_cast<WORD>((sourceDpi / 720 + 1) * 0x0101); }

LONG RealizeObjectFor(BrsDevice& device, WORD sourceDpi, INT kind, const void* input, void* output) {
  // Only the low 16 bits count, taken as signed, so 0xFFFF selects the same case as -1.
  switch (static_cast<SHORT>(kind & 0xFFFF)) {
    case OBJ_PEN:
      // A null output asks for the record size, and this is answered before the input is looked
      // at.
      if (!output) return sizeof(BrsPhysPen);
      if (!input) return 0;
      {
        LOGPEN pen;
        std::memcpy(&pen, input, sizeof pen);
        return RealizePen(device, pen, static_cast<BrsPhysPen*>(output));
      }
    case OBJ_BRUSH:
      if (!output) return sizeof(BrsPhysBrush);
      if (!input) return 0;
      {
        LOGBRUSH brush;
        std::memcpy(&brush, input, sizeof brush);
        return RealizeBrush(device, sourceDpi, brush, static_cast<BrsPhysBrush*>(output));
      }
    // Realization allocates nothing here, so deletion has nothing to release and just reports
    // success.
    case -OBJ_PEN:
    case -OBJ_BRUSH:
      return kRealized;
    default:
      return 0;
  }
}

}  // namespace bandrast
