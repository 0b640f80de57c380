/*
 * Derives brushes for the tag plane from the brush of a drawing call, keeping its hatch and scale
 * but replacing its colours with a tag or a black and white mask. The top byte of a cell tells
 * drawn cells from background ones, so colours are compared on their low 24 bits only.
 */
#include "tagged/tag_brushes.h"

namespace bandrast {
namespace {

constexpr DWORD kDrawnMark = 0xFF000000u;
constexpr DWORD kWhite = 0xFFFFFF;

BrsPhysBrush Header(const BrsPhysBrush* from, WORD style, WORD patternBits, DWORD colour) {
  BrsPhysBrush brush{};
  brush.style = style;
  brush.hatch = from ? from->hatch : 0;
  brush.scale = from ? from->scale : 0;
  brush.patternBits = patternBits;
  brush.colour = colour;
  return brush;
}

}  // namespace

BrsPhysBrush MakeTagBrush(const BrsPhysBrush* brush, const DRAWMODE& drawMode, BYTE tag) {
  // Tag 3 becomes 0x030303, the same value in every channel.
  const DWORD c = tag * 0x010101u;
  if (!brush) return Header(nullptr, BS_SOLID, 8, c);
  switch (brush->style) {
    case BS_HOLLOW:
      return Header(brush, BS_HOLLOW, 8, c);
    case BS_HATCHED: {
      // An opaque background paints the gaps between the hatch lines too, so the whole area takes
      // the tag.
      if (drawMode.bkMode == OPAQUE) return Header(brush, BS_SOLID, 8, c);
      BrsPhysBrush out = Header(brush, BS_HATCHED, 8, c);
      for (int i = 0; i < 64; ++i) out.cells[i] = c | (brush->cells[i] & kDrawnMark);
      return out;
    }
    default:
      return Header(brush, BS_SOLID, 8, c);
  }
}

BrsPhysBrush MakeKeyMaskBrush(const BrsPhysBrush& brush, const DRAWMODE& drawMode, DWORD key) {
  BrsPhysBrush out = Header(&brush, BS_PATTERN, 1, 0);
  for (int i = 0; i < 64; ++i) {
    const DWORD cell = brush.cells[i];
    // An unmarked cell shows the background colour, so that is what gets compared with the key.
    const DWORD effective = (cell & kDrawnMark) ? KeyColour(cell) : KeyColour(drawMode.bkColor);
    out.cells[i] = effective == key ? 0 : kWhite;
  }
  return out;
}

BrsPhysBrush MakeKeyedTagBrush(const BrsPhysBrush& brush, const DRAWMODE& drawMode, DWORD key, BYTE tag) {
  const DWORD drawn = kDrawnMark + tag * 0x010101u;
  BrsPhysBrush out = Header(&brush, BS_HATCHED, 8, 0);
  for (int i = 0; i < 64; ++i) {
    const DWORD cell = brush.cells[i];
    DWORD colour;
    if (brush.style == BS_PATTERN && brush.patternBits == 1) {
      // White cells of a monochrome pattern appear in the background colour, the others in the
      // text colour.
      colour = KeyColour(cell) == kWhite ? drawMode.bkColor : drawMode.TextColor;
    } else if (brush.style == BS_HATCHED && !(cell & kDrawnMark)) {
      // A gap changes pixels only when the background is opaque and its colour is not the key.
      out.cells[i] = (drawMode.bkMode == OPAQUE && KeyColour(drawMode.bkColor) != key) ? drawn : 0;
      continue;
    } else {
      colour = cell;
    }
    out.cells[i] = KeyColour(colour) == key ? 0 : drawn;
  }
  return out;
}

}  // namespace bandrast
