/*
 * Supplies the tap weights for enlarging by 2, 3 or 4, both as plain numbers and as lookup tables
 * of weight times sample. The tables for a scale are built on first request from the row that
 * TapWeights selects, then kept in the engine and shared by later requests. Callers only borrow
 * the pointers, which hold until ReleaseWeightSets is called.
 */
#include "weight_tables.h"

#include "engine_record.h"
#include "pex_codes.h"

namespace replaycore::photo {
namespace {

// Rows: plain, sharp level 0, level 5, level 10.
constexpr std::int32_t kWeights2[4][2] = {{0, 512}, {-192, 704}, {-256, 768}, {-384, 896}};
constexpr std::int32_t kWeights3[4][4] = {
    {0, 682, 341, 0}, {-152, 834, 417, -76}, {-228, 872, 493, -114}, {-303, 910, 569, -152}};
// Entries 0 to 3 serve phase 1 and, in reverse order, phase 3. Entries 4 and 5 serve the symmetric
// phase 2, each used twice.
constexpr std::int32_t kWeights4[4][6] = {{0, 768, 256, 0, 0, 512},
                                          {-72, 888, 232, -24, -64, 576},
                                          {-144, 912, 304, -48, -128, 640},
                                          {-216, 936, 376, -72, -192, 704}};

int RowOf(bool sharp, int level) {
  if (!sharp) return 0;
  if (level == 0) return 1;
  if (level == 5) return 2;
  if (level == 10) return 3;
  return 0;
}

}  // namespace

// Must equal the row length of the weight arrays, since this many weights are read from a row.
int WeightTableCount(int scale) {
  switch (scale) {
    case 2: return 2;
    case 3: return 4;
    case 4: return 6;
    default: return 0;
  }
}

const std::int32_t* TapWeights(int scale, bool sharp, int level) {
  int row = RowOf(sharp, level);
  switch (scale) {
    case 2: return kWeights2[row];
    case 3: return kWeights3[row];
    case 4: return kWeights4[row];
    default: return nullptr;
  }
}

int PexRequestWeightSet(PexEngine* engine, int scale, const std::int32_t** tables) {
  int count = WeightTableCount(scale);
  if (count == 0) return kPexBadScale;
  WeightSet& set = engine->weight_sets[scale - 2];
  // An existing set is returned as it stands, so parameters changed after the first request do not
  // alter it.
  if (!set.block.data) {
    if (!ObtainLocked(sizeof(std::int32_t) * kWeightTableEntries * count, true, set.block)) return kPexOutOfMemory;
    // Sharp weights only for a sharpening engine with a known level; every
    // group of the engine takes the engine's parameters, so its kernel agrees.
    const PexParams& params = engine->params;
    bool sharp = params.effect_selector == 0 &&
                 (params.effect_level == 0 || params.effect_level == 5 || params.effect_level == 10);
    const std::int32_t* weights = TapWeights(scale, sharp, params.effect_level);
    auto* entries = static_cast<std::int32_t*>(set.block.data);
    for (int t = 0; t < count; ++t) {
      // With plain weights at scale 2, entry 100 of table 1 is 100 * 512 = 51200.
      for (int v = 0; v < kWeightTableEntries; ++v) entries[t * kWeightTableEntries + v] = v * weights[t];
    }
  }
  // A null tables argument just builds the set ahead of use.
  if (tables) *tables = static_cast<const std::int32_t*>(set.block.data);
  return kPexOk;
}

void ReleaseWeightSets(PexEngine& engine) {
  for (WeightSet& set : engine.weight_sets) ReleaseLocked(set.block);
}

}  // namespace replaycore::photo
