// Physical brushes that the tagged device builds for its tag plane: they paint
// a tag value, or mark which cells of a brush differ from a key colour.
#pragma once

#include "bandrast.h"

namespace bandrast {

// Tag values of the tag plane.
constexpr BYTE BRS_TAG_BACKGROUND = 0;  // background of an opaque text cell
constexpr BYTE BRS_TAG_GRAPHICS = 1;    // cleared, or last painted by a non-image operation
constexpr BYTE BRS_TAG_IMAGE = 3;       // last painted by a bitmap

// A brush that paints `tag` where `brush` paints (a solid one without a brush;
// a hatched one keeps its drawn cells unless the background is opaque).
BrsPhysBrush MakeTagBrush(const BrsPhysBrush* brush, const DRAWMODE& drawMode, BYTE tag);
// A monochrome pattern whose cell is 0 where the brush's effective colour
// equals the key and white elsewhere (hatched and pattern brushes).
BrsPhysBrush MakeKeyMaskBrush(const BrsPhysBrush& brush, const DRAWMODE& drawMode, DWORD key);
// A hatched brush that draws `tag` in the cells whose colour differs from the
// key and leaves the others undrawn (pattern and hatched brushes).
BrsPhysBrush MakeKeyedTagBrush(const BrsPhysBrush& brush, const DRAWMODE& drawMode, DWORD key, BYTE tag);

// A colour compared with a key: its 24 bits in COLORREF form.
constexpr DWORD KeyColour(DWORD colour) { return colour & 0xFFFFFF; }

}  // namespace bandrast
