// Realization of logical pens and brushes into the physical records that the
// caller keeps and hands back to drawing calls.
#pragma once

#include "bandrast.h"

namespace bandrast {

class BrsDevice;

// RealizeObject of the direct devices: kind 1 pen, 2 brush, -1/-2 deletion.
// Colours go through the device's own ColorInfo, so a subclass's conversion
// applies to pens, brushes, hatch backgrounds and pattern cells alike.
LONG RealizeObjectFor(BrsDevice& device, WORD sourceDpi, INT kind, const void* input, void* output);

// Scale factor of a brush realized at sourceDpi, in both bytes of the scale word.
WORD BrushScaleWord(WORD sourceDpi);

}  // namespace bandrast
