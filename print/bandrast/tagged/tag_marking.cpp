// Tag marking of the tagged device: for each kind of drawing, which pixels its
// raster operation can change, and the tag they take. Where a white (or black)
// source or pattern leaves the destination unchanged, pixels of that key
// colour keep their tag.
#include <cstring>

#include "device/box.h"
#include "tagged/tag_brushes.h"
#include "tagged/tagged_device.h"

namespace bandrast {
namespace {

constexpr DWORD kKeyWhite = 0xFFFFFF;
constexpr DWORD kKeyBlack = 0;
constexpr DWORD kRopDPa = 0x00A000C9;  // destination AND pattern
constexpr DWORD kRopDPo = 0x00FA0089;  // destination OR pattern

// An operation and its complement share one entry.
unsigned RopKey(DWORD rop) {
  // Bits 16 to 23 of a ternary raster operation hold its truth table over pattern, source and
  // destination. Keys end up in 0x80 to 0xFF: SRCAND has 0x88, and its complement 0x77 folds onto
  // the same key.
  const unsigned index = (rop >> 16) & 0xFF;
  return index >= 0x80 ? index : (~index & 0xFF);
}
// Yields 8 to 15, the ROP2 - 1 table or its complement: R2_MASKPEN 9 gives 8, and so does
// R2_NOTMASKPEN 8. R2_XORPEN 7 gives 9, R2_NOP 11 gives 10.
unsigned Rop2Key(SHORT rop2) { return rop2 >= 9 ? static_cast<unsigned>(rop2 - 1) : static_cast<unsigned>(16 - rop2); }

bool IsMonochrome(const BITMAP& b) { return b.bmPlanes == 1 && b.bmBitsPixel == 1; }

}  // namespace

// Returns 0 when the tags cannot be judged, which makes the callers that draw give up before the
// colour plane is touched. Pattern operations always write the graphics tag; those that copy or
// combine a source write the image tag when imageFlag is set.
SHORT BrsTaggedDevice::MarkTags(INT dstX, INT dstY, const BITMAP* source, INT srcX, INT srcY, INT width,
                                INT height, DWORD rop, const BrsPhysBrush* brush, DRAWMODE* drawMode,
                                const RECT* clip, int imageFlag) {
  BYTE tag = BRS_TAG_GRAPHICS;
  if (imageFlag) {
    tag = BRS_TAG_IMAGE;
    // The first image operation ends the suspension that BRS_CLEARBAND starts. Until then calls
    // leave the plane at its cleared value.
    tagsSuspended_ = false;
  }
  if (tagsSuspended_) return 1;
  if (!clip) return 0;
  const RECT& c = *clip;
  switch (RopKey(rop)) {
    // The destination alone, or XORed with source or pattern, leaves the tags as they are.
    case 0x99: case 0xA5: case 0xAA:
      return 1;
    // In D AND P and in D OR NOT P, a white pattern gives back the destination.
    case 0xA0: case 0xAF:
      return MarkPatternTags(BRS_TAG_GRAPHICS, dstX, dstY, width, height, brush, drawMode, c, kKeyWhite);
    case 0xF5: case 0xFA:
      return MarkPatternTags(BRS_TAG_GRAPHICS, dstX, dstY, width, height, brush, drawMode, c, kKeyBlack);
    case 0xF0:
      return FillTags(BRS_TAG_GRAPHICS, dstX, dstY, width, height, c);
    // 0xB8 selects the destination where the source is 1 and the pattern where it is 0, so white
    // source pixels are untouched.
    case 0xB8:
      return MarkSourceTags(BRS_TAG_GRAPHICS, dstX, dstY, width, height, srcX, srcY, source, drawMode, c, kKeyWhite);
    // 0xE2 selects the pattern where the source is 1, and 0xEA is D OR (P AND S); both keep the
    // destination under black source pixels.
    case 0xE2: case 0xEA:
      return MarkSourceTags(BRS_TAG_GRAPHICS, dstX, dstY, width, height, srcX, srcY, source, drawMode, c, kKeyBlack);
    case 0x88: case 0xBB:
      return MarkSourceTags(tag, dstX, dstY, width, height, srcX, srcY, source, drawMode, c, kKeyWhite);
    case 0xDD: case 0xEE:
      return MarkSourceTags(tag, dstX, dstY, width, height, srcX, srcY, source, drawMode, c, kKeyBlack);
    // D OR P OR NOT S keeps a pixel only where the pattern is black and the source white. Two
    // markings give the union of the changed pixels, and the source's tag wins where both apply.
    case 0xFB:
      if (!MarkPatternTags(BRS_TAG_GRAPHICS, dstX, dstY, width, height, brush, drawMode, c, kKeyBlack)) return 0;
      return MarkSourceTags(tag, dstX, dstY, width, height, srcX, srcY, source, drawMode, c, kKeyWhite);
    default:
      return FillTags(tag, dstX, dstY, width, height, c);
  }
}

// Takes caller coordinates, moves them by the drawing offset in 64 bits and cuts them to clip and
// band. An empty result or a missing tag buffer counts as success.
SHORT BrsTaggedDevice::FillTags(BYTE tag, INT x, INT y, INT width, INT height, const RECT& clip) {
  const long long x0 = static_cast<long long>(x) + offset_.x, y0 = static_cast<long long>(y) + offset_.y;
  Box area{x0, y0, x0 + width, y0 + height};
  area = ClipArea(area, MovedClip(clip, offset_.x, offset_.y));
  area = area.Intersect(DrawableBand());
  if (area.Empty() || !tagBuffer_) return 1;
  const std::size_t n = static_cast<std::size_t>(area.right - area.left);
  for (long long row = area.top; row < area.bottom; ++row)
    std::memset(tagBuffer_ + (row - band_.top) * tagStride_ + (area.left - band_.left), tag, n);
  return 1;
}

// Writes the tag where the source pixel differs from the key. Monochrome sources go through a blit
// on the tag device, 24-bit ones are compared directly, and other formats return 0.
SHORT BrsTaggedDevice::MarkSourceTags(BYTE tag, INT dstX, INT dstY, INT width, INT height, INT srcX, INT srcY,
                                      const BITMAP* source, const DRAWMODE* drawMode, const RECT& clip, DWORD key) {
  if (!source || !source->bmBits) return 0;
  if (IsMonochrome(*source)) {
    if (!drawMode) return 0;
    const DWORD background = KeyColour(drawMode->bkColor), text = KeyColour(drawMode->TextColor);
    // Both colours of the bitmap are the key, so no pixel takes a tag.
    if (key == background && key == text) return 1;
    // Pixels to be tagged become all ones, the others zeros; DSPDxax then
    // writes the tag where the source is all ones.
    DRAWMODE mode = *drawMode;
    // With a white key, white background and black text, the background maps to 0 and the text to
    // white, so only text pixels are tagged.
    mode.bkColor = key == background ? 0 : 0xFFFFFF;
    mode.TextColor = key == text ? 0 : 0xFFFFFF;
    const BrsPhysBrush tagBrush = MakeTagBrush(nullptr, *drawMode, tag);
    tagDevice_->BitBlt(dstX, dstY, source, srcX, srcY, width, height, DSPDXAX, &tagBrush, &mode, &clip);
    return 1;
  }
  if (source->bmPlanes != 1 || source->bmBitsPixel != 24) return 0;
  // The blit's visible rectangle, source kept in register with the destination.
  const long long x0 = static_cast<long long>(dstX) + offset_.x, y0 = static_cast<long long>(dstY) + offset_.y;
  Box visible{x0, y0, x0 + width, y0 + height};
  visible = ClipArea(visible, MovedClip(clip, offset_.x, offset_.y));
  // The bitmap's own bounds in target coordinates, so no pixel outside it is read: with x0 = 100,
  // srcX = 20 and a width of 50 they span columns 80 to 129.
  visible = visible.Intersect({x0 - srcX, y0 - srcY, x0 - srcX + source->bmWidth, y0 - srcY + source->bmHeight});
  visible = visible.Intersect(DrawableBand());
  if (visible.Empty() || !tagBuffer_) return 1;
  const auto* bits = static_cast<const std::uint8_t*>(source->bmBits);
  for (long long y = visible.top; y < visible.bottom; ++y) {
    const std::uint8_t* s =
        bits + (srcY + (y - y0)) * static_cast<long long>(source->bmWidthBytes) + (srcX + (visible.left - x0)) * 3;
    std::uint8_t* t = tagBuffer_ + (y - band_.top) * tagStride_ + (visible.left - band_.left);
    for (long long x = visible.left; x < visible.right; ++x, s += 3, ++t) {
      // The keys passed in are black and white, which read the same in either channel order.
      if ((s[0] | (s[1] << 8) | (static_cast<DWORD>(s[2]) << 16)) != key) *t = tag;
    }
  }
  return 1;
}

// Reduces the brush to a two-colour mask of key and non-key cells, then sets the tag through it
// with two blits on the tag device. Simple cases return early: a whole-area fill where no cell can
// match the key, or nothing where all of them do.
SHORT BrsTaggedDevice::MarkPatternTags(BYTE tag, INT x, INT y, INT width, INT height, const BrsPhysBrush* brush,
                                       const DRAWMODE* drawMode, const RECT& clip, DWORD key) {
  if (!drawMode) return 0;
  const DWORD background = KeyColour(drawMode->bkColor), text = KeyColour(drawMode->TextColor);
  // Without a brush the blits paint solid black.
  const WORD style = brush ? brush->style : BS_SOLID;
  const DWORD colour = brush ? KeyColour(brush->colour) : 0;
  const BrsPhysBrush* mask = brush;
  BrsPhysBrush maskBrush;
  bool keyIsBackground = false;
  switch (style) {
    case BS_SOLID:
      return colour == key ? 1 : FillTags(tag, x, y, width, height, clip);
    case BS_HOLLOW:
      return 1;
    case BS_HATCHED:
      // Lines and gaps both have the key colour, so neither changes a tag.
      if (colour == key && background == key) return 1;
      maskBrush = MakeKeyMaskBrush(*brush, *drawMode, key);
      mask = &maskBrush;
      break;
    case BS_PATTERN:
      if (brush->patternBits == 1) {
        if (key == background && key == text) return 1;
        // Neither colour is the key, so every cell counts as changed and a fill replaces the two
        // blits.
        if (key != background && key != text) return FillTags(tag, x, y, width, height, clip);
        // The brush serves as its own mask here, so which of its two colours means "keep" depends
        // on the key. In a built mask the key cells are 0 and take the text colour.
        keyIsBackground = key == background;
      } else {
        maskBrush = MakeKeyMaskBrush(*brush, *drawMode, key);
        mask = &maskBrush;
      }
      break;
    default:
      return 0;
  }
  // First clear the tags to be set (AND with zero there), then OR the tag in.
  const DWORD tagColour = tag * 0x010101u;
  DRAWMODE mode = *drawMode;
  // White keeps a tag under AND and zero clears it. With old tag 3 and new tag 1, a changed cell
  // goes 3, 0, 1, while a key cell stays 3 through both blits.
  mode.bkColor = keyIsBackground ? 0xFFFFFF : 0;
  mode.TextColor = keyIsBackground ? 0 : 0xFFFFFF;
  tagDevice_->BitBlt(x, y, nullptr, 0, 0, width, height, kRopDPa, mask, &mode, &clip);
  mode.bkColor = keyIsBackground ? 0 : tagColour;
  mode.TextColor = keyIsBackground ? tagColour : 0;
  return tagDevice_->BitBlt(x, y, nullptr, 0, 0, width, height, kRopDPo, mask, &mode, &clip);
}

// Replays the same records on the tag device with a brush that paints the tag, so the marked
// pixels follow the drawn spans exactly. A result of 0 stops Output before the colour plane is
// drawn.
SHORT BrsTaggedDevice::MarkOutputTags(INT style, INT count, const void* points, SIZE_T pointsSize,
                                      const BrsPhysPen* pen, const BrsPhysBrush* brush, const DRAWMODE* drawMode,
                                      const RECT* clip) {
  if (tagsSuspended_) return 1;
  switch (style & 0xFFFF) {
    case OS_BEGINNSCAN:
    case OS_ENDNSCAN:
      return 1;
    case 4: case 104: case 5: case 105: case 205: case 305: case 405: case 505:
      break;
    default:
      return 0;
  }
  // Without a DRAWMODE the colour plane keeps its previous brush; the tags
  // have nothing to judge by and stay.
  if (!drawMode) return 1;
  BrsPhysBrush penBrush{};
  const BrsPhysBrush* working = brush;
  // A pen takes precedence over the brush and acts as a solid brush of its colour; a null pen
  // paints nothing.
  if (pen) {
    if (pen->style == PS_NULL) return 1;
    penBrush.style = BS_SOLID;
    penBrush.patternBits = 8;
    penBrush.colour = pen->colour;
    working = &penBrush;
  }
  DRAWMODE mode = *drawMode;
  // The tag must replace the old one, not be combined with it by the caller's ROP2.
  mode.Rop2 = R2_COPYPEN;
  auto draw = [&](const BrsPhysBrush& tagBrush) {
    return tagDevice_->Output(style, count, points, pointsSize, nullptr, &tagBrush, &mode, clip);
  };
  DWORD key;
  switch (Rop2Key(drawMode->Rop2)) {
    case 9: case 10:
      return 1;
    // These are P AND D and NOT P OR D with their complements, for which a white pen or brush is
    // neutral; 13 and 14 are the OR forms, where black is.
    case 8: case 11:
      key = kKeyWhite;
      break;
    case 13: case 14:
      key = kKeyBlack;
      break;
    default:
      mode.bkColor = 0x010101;
      return draw(MakeTagBrush(working, *drawMode, BRS_TAG_GRAPHICS));
  }
  const WORD workingStyle = working ? working->style : BS_SOLID;
  const DWORD colour = working ? KeyColour(working->colour) : 0;
  switch (workingStyle) {
    case BS_SOLID:
      return colour == key ? 1 : draw(MakeTagBrush(working, *drawMode, BRS_TAG_GRAPHICS));
    case BS_HOLLOW:
      return 1;
    case BS_HATCHED:
      if (colour == key && KeyColour(drawMode->bkColor) == key) return 1;
      [[fallthrough]];
    case BS_PATTERN:
      // Key cells are left undrawn in the keyed brush; an opaque background would paint over their
      // tags.
      mode.bkMode = TRANSPARENT;
      return draw(MakeKeyedTagBrush(*working, *drawMode, key, BRS_TAG_GRAPHICS));
    default:
      return 0;
  }
}

// Marks the opaque rectangle first and the glyphs after it, so the background tag of the text
// cells is not overwritten by the rectangle's graphics tag.
SHORT BrsTaggedDevice::MarkTextTags(INT x, INT y, const RECT* clip, const void* string, INT count,
                                    const void* fontImage, INT fontOffset, SIZE_T fontImageSize,
                                    const DRAWMODE* drawMode, const void* textXform, const SHORT* widths,
                                    const RECT* opaque, UINT options) {
  if (tagsSuspended_ || count < 0) return 1;
  if ((options & ETO_OPAQUE) && opaque) {
    RECT r = *opaque;
    // The rectangle is already cut to the clip, so it is passed on both as the area and as its own
    // clip.
    if (clip) IntersectRect(r, *opaque, *clip);
    FillTags(BRS_TAG_GRAPHICS, r.left, r.top, r.right - r.left, r.bottom - r.top, r);
  }
  // Ink writes tag 1 and, with an opaque background, the rest of each cell 0.
  DRAWMODE mode{};
  if (drawMode) mode = *drawMode;
  mode.bkColor = BRS_TAG_BACKGROUND;
  mode.TextColor = BRS_TAG_GRAPHICS * 0x010101u;
  // ETO_OPAQUE is removed because the tag device would otherwise fill the rectangle with the
  // background tag 0, undoing the graphics tag written above.
  const LONG result = tagDevice_->ExtTextOut(x, y, clip, string, count, fontImage, fontOffset, fontImageSize,
                                             drawMode ? &mode : nullptr, textXform, widths, opaque,
                                             options & ~ETO_OPAQUE);
  return result == BRS_FAILURE_32 ? 0 : 1;
}

// Follows the same ROP2 cases as MarkOutputTags, with the pixel's colour in place of the brush.
void BrsTaggedDevice::MarkPixelTags(INT x, INT y, DWORD colour, const DRAWMODE* drawMode, const RECT* clip) {
  if (tagsSuspended_ || !drawMode || !clip) return;  // a read writes no tag
  switch (Rop2Key(drawMode->Rop2)) {
    case 9: case 10:
      return;
    case 8: case 11:
      if (KeyColour(colour) == kKeyWhite) return;
      break;
    case 13: case 14:
      if (KeyColour(colour) == kKeyBlack) return;
      break;
    default:
      break;
  }
  FillTags(BRS_TAG_GRAPHICS, x, y, 1, 1, *clip);
}

}  // namespace bandrast
