// The weight tables of the enlarging kernels: entry v of a table is v x w for
// a tap weight w in 1/1024 units; one set per scale factor, kept by the engine.
#pragma once

#include <cstdint>

namespace replaycore::photo {

struct PexEngine;

constexpr int kWeightTableEntries = 256;

// Number of tables in the set of scale factor s (2, 4 or 6), 0 for others.
int WeightTableCount(int scale);

// The tap weights of the set in table order: plain (linear) weights, or the
// sharp (cubic-convolution) weights of sharpen level 0, 5 or 10.
const std::int32_t* TapWeights(int scale, bool sharp, int level);

// The tables of scale s, built on the first request and the same afterwards:
// 0 with `tables` pointing at the first of the set (the others follow it),
// 7 when memory runs out (the engine then holds no set for s), -1 for a
// scale other than 2, 3 or 4.
int PexRequestWeightSet(PexEngine* engine, int scale, const std::int32_t** tables);

// Frees every set the engine holds.
void ReleaseWeightSets(PexEngine& engine);

}  // namespace replaycore::photo
