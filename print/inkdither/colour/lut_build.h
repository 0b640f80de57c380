// Building the colour context's table: tetrahedral interpolation, the rebuild
// through the colour model, density correction and the grey curve.
#pragma once

#include <cstddef>
#include <cstdint>

#include "colour/cm_context.h"

namespace inkdither {

// Looks count pixels up in the table: reads the three components at the
// context's positions (stride bytes apart) and writes C bytes per pixel.
void InterpolateLut(const CmContext& ctx, std::size_t count, const std::uint8_t* source, std::uint8_t* destination);

// One pixel's lookup in a grid described by its node lists (N1 = N2 = N3).
void InterpolateNode(const CmLut& lut, std::int32_t v1, std::int32_t v2, std::int32_t v3, std::uint8_t* out);

// Rebuilds the grid of a type-50 or type-51 table with the user's adjustments.
DWORD RebuildGrid(CmContext& ctx);

// Bends every grid byte by the density values h and g; 0x300 when a density is below 1.
DWORD CorrectDensity(CmContext& ctx);

// The density formula for one byte (q >= 2 whenever h, g >= 1); bytes stay within 0..255.
std::uint8_t DensityCorrected(std::int32_t m, std::int32_t h, std::int32_t g);

// Fills the table's grey curve from the grid.
void BuildLutGreyCurve(CmContext& ctx);

}  // namespace inkdither
