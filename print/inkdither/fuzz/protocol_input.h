// What the protocol fuzz targets share: a configuration taken from the input
// (a standard set-up the input may change, with resources it may replace) and
// the resource feeding of both halves of the protocol.
#pragma once

#include "colour/cm_interface.h"
#include "fuzz/fuzz_input.h"
#include "halftone/halftone_setup.h"
#include "testdriver/driver.h"

namespace inkdither::fuzzing {

// Starts from a standard set-up so runs get deep, then lets the input change
// parameters and replace resources.
inline testdriver::Configuration ConfigurationFrom(FuzzInput& in) {
  const KernelId kernel = static_cast<KernelId>(in.pick(static_cast<int>(KernelId::kCount)));
  testdriver::Configuration c = StandardSetUp(kernel, {.width = 40, .pair_mode = in.pick(3) == 0, .matrix_side = 16, .lut_nodes = 5});
  const int resolutions[] = {360, 720, 1440};
  if (in.pick(2)) {
    c.ht.kind = in.pick(4);
    c.ht.sub_kind = in.pick(3);
    c.ht.pixel_layout = in.pick(8);
    c.ht.ink_set = in.pick(4);
    c.ht.x_resolution = resolutions[in.pick(3)];
    c.ht.y_resolution = resolutions[in.pick(3)];
    c.ht.bits_per_pixel = 1 + in.pick(2);
    c.ht.replication = in.range(-1, 5);
    c.ht.line_width = in.range(0, 64);
    c.ht.halftone_variant = in.pick(2);
    c.cm.colour_mode = in.pick(5);
    c.cm.variant = in.pick(3);
    c.cm.brightness = in.range(-55, 55);
    c.cm.saturation = in.range(-55, 55);
  }
  const int replaced = in.pick(4);
  for (int i = 0; i < replaced; ++i) {
    const bool colour = in.pick(2);
    const int id = in.range(-1, 1300);
    (colour ? c.colour : c.halftone)[id] = in.chunk();
  }
  return c;
}

// Builds the standard set-ups ConfigurationFrom starts from, before the first input.
inline void BuildStandardSetUps() {
  for (int k = 0; k < static_cast<int>(KernelId::kCount); ++k)
    for (bool pairMode : {false, true}) StandardSetUp(static_cast<KernelId>(k), {.width = 40, .pair_mode = pairMode, .matrix_side = 16, .lut_nodes = 5});
}

// Answers a resource request with exactly the bytes the map holds for the id
// (none for an id it lacks).
template <typename Consume>
DWORD FeedResource(const testdriver::ResourceMap& map, int id, Consume consume) {
  static const std::uint8_t kNothing[1] = {};
  auto it = map.find(id);
  return it == map.end() ? consume(Bytes(kNothing, 0)) : consume(Bytes(it->second.data(), it->second.size()));
}

// Feeds the colour context what it asks for, at most eight requests.
inline void FeedColour(const testdriver::Configuration& c, HGLOBAL cm, int next) {
  DWORD code = CM_OK;
  for (int step = 0; step < 8 && code == CM_OK && next != -1; ++step)
    code = FeedResource(c.colour, next, [&](Bytes b) { return CmConsumeResource(cm, b, &next); });
}

// Feeds the halftone context what it asks for, at most six requests.
inline void FeedHalftone(const testdriver::Configuration& c, HGLOBAL ht, int next) {
  DWORD code = CM_OK;
  for (int step = 0; step < 6 && code == CM_OK && next != -1; ++step)
    code = FeedResource(c.halftone, next, [&](Bytes b) { return HalftoneConsumeResource(ht, b, &next); });
}

}  // namespace inkdither::fuzzing
