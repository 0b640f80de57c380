// The colour context behind a CmNew handle and the limits its resources obey.
#pragma once

#include <cstdint>
#include <span>

#include "common/inkdither/inkdither.h"

namespace inkdither {

using Bytes = std::span<const std::uint8_t>;

constexpr int kMaxNodes = 36;
constexpr int kMinNodes = 2;
constexpr int kMaxChannels = 20;
constexpr int kCurveSlots = 20;

// The next call the colour protocol expects.
enum class CmStage : std::int32_t {
  kIndex = 1,
  kLut = 2,
  kCurveMap = 3,
  kMeasured = 4,
  kCurveIndex = 5,
  kCurveSet = 6,
  kDone = 7,  // complete or failed: further resources are refused
};

// The optional correction-curve stage.
struct CmCurveStage {
  CmParams cm;
  HalftoneParams ht;
  std::uint8_t curves[kCurveSlots][256];
  std::int32_t reference[kMaxChannels];
  std::uint8_t reference_key;
  std::uint8_t slot_of_channel[kCurveSlots];
  std::int32_t mode;
  std::int32_t measured[kMaxChannels];
};

struct CmContext {
  CmParams cm;
  HalftoneParams ht;
  CmStage stage;
  HGLOBAL lut_block;
  CmLut* lut;
  HGLOBAL curve_block;
  CmCurveStage* curve;
  std::int16_t variant;
  std::int32_t lut_type;
  std::int32_t pixel_stride;
  std::int32_t component_position[3];
  std::uint8_t reduce_dominant[3];
  std::uint8_t unused_byte35;
  std::int8_t shift_hue[3];
  std::int8_t saturation_addend;
  std::int8_t reduce_secondary[3];
  std::int32_t index_version;
  std::int32_t row_id;
  std::int32_t halftone_set_id;
  std::int32_t row_thousands;
  std::uint8_t grey_component_table[256];
};

// Looks a key up in the caller's keyed list; null when absent.
const void* CmLookupKey(const CmKeyedList* list, std::int32_t key);

// Byte count of the grid of a parsed table (three axes, C channels, N4 slices).
inline std::uint64_t GridBytes(const CmLut& lut) {
  return static_cast<std::uint64_t>(lut.channels) * lut.node_counts[3] * lut.node_counts[0] * lut.node_counts[1] *
         lut.node_counts[2];
}

// True when a table's counts and node lists are within the limits every
// builder relies on: equal counts 2..36 on the three axes, 1..20 channels,
// node lists strictly increasing from 0 to 255.
bool LutShapeIsSound(const CmLut& lut);

// True when values[0..count) increase strictly from 0 to 255.
bool NodeListIsSound(const std::uint8_t* values, std::uint32_t count);

}  // namespace inkdither
