// The tables the halftone kernels read, built from the copied colour table,
// the caller's halftone resources and fixed rules.
#pragma once

#include <cstdint>
#include <span>

#include "halftone/halftone_context.h"

namespace inkdither {

// Resamples the source grid (six channels, equal node lists) onto an n-node
// grid with node values `nodes` on all three axes; limits the light inks of
// every node when asked.
void ResampleInkGrid(const CmLut& source, const std::uint8_t* nodes, std::uint32_t n, bool limit_light_ink,
                     std::uint8_t* out);
void LimitLightInk(std::uint8_t node[6]);

// 256 tones along the grey diagonal of the table's grid.
void BuildGreyCurve(const CmLut& lut, std::int16_t curve[256]);
void BuildGridNodeTable(const std::uint8_t* nodes, std::uint32_t count, GridNode table[256]);

// Tone-band limits by bits, ink set and resolution: 0, 0x201 (no fitting row)
// or 0x300 (grey 1-bit with a density other than 250, 350 or 500).
DWORD SelectToneBandLimits(const HalftoneParams& p, std::int32_t h, std::int32_t limits[4]);

void BuildDotValueTable(std::int32_t h, std::int32_t g, std::int32_t values[256]);
// Levels per tone; when curve is given the table is composed with it.
void BuildLevelTable(const std::int32_t dot_values[256], std::int32_t cells, const std::int16_t* curve,
                     std::uint32_t levels[512]);
void BuildDiffusionThresholds(const HalftoneParams& p, const std::int32_t dot_values[256],
                              std::int16_t thresholds[512]);

// The small-dot share by model code, ink set and resolution class.
double SmallDotShare(std::int32_t model_code, bool colour, bool class_1440);
// Dot-split records computed from the dot-size model; 0x300 when a percentage
// would make the model divide by zero. Fills count records in each of two copies.
DWORD DotSizeCurve(const HalftoneParams& p, std::span<const std::uint8_t> extra_block, std::int32_t levels_per_ink,
                   DotSplit* records);
// Dot-split records read from a resource; 0x300 for a bad header or an entry
// whose parts add up to more than 255 (the records before it stay).
DWORD ReadDotSplitTable(std::span<const std::uint8_t> resource, std::int32_t count, DotSplit* records);
constexpr std::size_t kDotSplitHeaderBytes = 32;

}  // namespace inkdither
