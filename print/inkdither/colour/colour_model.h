// The colour model that builds the user's adjustments into the table, and the
// ink-space adjustments of the lookup-table resource.
#pragma once

#include <cstdint>

#include "common/inkdither/inkdither.h"

namespace inkdither {

struct CmColourModel {
  std::int32_t kind;
  std::int32_t saturation;
  std::int32_t stride;
  std::int32_t position[3];
  std::int32_t curve[3][256];
  std::int32_t sharpening;
};

// Creates the model for a parameter copy and a pixel layout (1, 2, 3 or 7).
// Checks, in order: memory (0x101/0x102), layout (0x203), kind and fields 1..6
// (0x201), gamma 100..300 (0x202). The block is released with ReleaseBlock.
DWORD CreateColourModel(const CmParams& params, std::int32_t layout, HGLOBAL& block, CmColourModel*& model);

// Moves count pixels from source to destination (the same buffer is allowed).
void TransformPixels(const CmColourModel& model, std::size_t count, const std::uint8_t* source,
                     std::uint8_t* destination);

// The brightness and contrast tone table (fields within -50..50).
void BuildToneTable(std::int32_t brightness, std::int32_t contrast, std::int64_t t[256]);

// Entry x of the power-law table for a gamma percentage.
std::int32_t ToneValue(std::int32_t x, std::int32_t gamma);

// Ink-space adjustments on ink amounts X, Y, Z (255 minus the components).
void ReduceDominantInk(std::int32_t& x, std::int32_t& y, std::int32_t& z, const std::uint8_t percent[3]);
void ReduceSecondaryPair(std::int32_t& x, std::int32_t& y, std::int32_t& z, const std::int8_t percent[3]);
void ShiftHue(std::int32_t& x, std::int32_t& y, std::int32_t& z, const std::int8_t percent[3]);
void MapGreyComponent(std::int32_t& x, std::int32_t& y, std::int32_t& z, const std::uint8_t table[256]);

}  // namespace inkdither
