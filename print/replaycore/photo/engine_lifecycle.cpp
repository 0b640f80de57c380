// Creation and destruction of the engine handle.
#include <cstring>

#include "engine_record.h"
#include "parameter_check.h"
#include "pex_engine.h"
#include "weight_tables.h"

namespace replaycore::photo {
namespace {

// The weights add up to 128, so the shift by 7 that follows the sum keeps white at 255: 255 * 128
// >> 7 = 255.
bool BuildLuminanceTables(PexEngine& engine) {
  if (!ObtainLocked(sizeof(LuminanceTables), false, engine.luminance_block)) return false;
  auto* tables = static_cast<LuminanceTables*>(engine.luminance_block.data);
  for (std::uint32_t v = 0; v < 256; ++v) {
    tables->red[v] = 38 * v;
    tables->green[v] = 76 * v;
    tables->blue[v] = 14 * v;
  }
  engine.luminance = tables;
  return true;
}

// Selectors other than 2 and 3 need no pattern and succeed with a count of 0. After a failed load
// the caller releases the whole engine, including the patterns already loaded.
bool LoadPatterns(PexEngine& engine, HMODULE module) {
  static constexpr int kGrainIds[] = {3, 2, 1};
  static constexpr int kCanvasIds[] = {4};
  const int* ids = nullptr;
  int count = 0;
  if (engine.params.effect_selector == 2) {
    ids = kGrainIds;
    count = 3;
  } else if (engine.params.effect_selector == 3) {
    ids = kCanvasIds;
    count = 1;
  }
  for (int i = 0; i < count; ++i) {
    if (!LoadPattern(module, ids[i], engine.patterns[i])) return false;
    engine.pattern_count = i + 1;
  }
  return true;
}

void ReleaseEngine(PexEngine* engine) {
  ReleaseWeightSets(*engine);
  ReleaseLocked(engine->luminance_block);
  engine->luminance = nullptr;
  for (PexPattern& pattern : engine->patterns) ReleasePattern(pattern);
  // The handle is stored inside the block it frees, so it is copied out first. The engine block
  // goes last because everything else is reached through it.
  HGLOBAL self = engine->self;
  ReleaseLocked(self);
}

}  // namespace

int PexCreate(int correction_on, int enlargement_allowed, const PexParams* params, PexEngine** out,
              HMODULE data_library) {
  if (!out) return kPexMissingPointer;
  *out = nullptr;
  // At least one of the two functions must be switched on, and parameters are required only for
  // correction.
  bool flags_valid = (correction_on == 0 || correction_on == 1) && (enlargement_allowed == 0 || enlargement_allowed == 1);
  if (!flags_valid || (correction_on == 0 && enlargement_allowed == 0)) return kPexOutOfRange;
  if (correction_on && !params) return kPexMissingPointer;
  if (!data_library) return kPexMissingObject;

  LockedBlock block;
  // The block must start zero-filled: ReleaseEngine also runs on a partly built engine and walks
  // weight sets and patterns that may not have been filled yet.
  if (!ObtainLocked(sizeof(PexEngine), true, block)) return kPexOutOfMemory;
  auto* engine = static_cast<PexEngine*>(block.data);
  engine->self = block.handle;
  engine->correction_on = correction_on;
  engine->enlargement_allowed = enlargement_allowed;
  if (correction_on) {
    // The check works on the engine's copy: the caller's block never changes.
    std::memcpy(&engine->params, params, kPexParamsKeptBytes);
    int code = CheckParams(engine->params);
    if (code != kPexOk) {
      ReleaseEngine(engine);
      return code;
    }
  } else {
    engine->params = DefaultParams();
  }
  // The order matters: the mode comes from the checked parameters, and the presets are derived
  // from the mode after its flags are set.
  engine->mode = DeriveModeRecord(engine->params);
  engine->mode.flags = kFlagsAll;
  engine->presets = DerivePresets(engine->mode);
  if (!BuildLuminanceTables(*engine)) {
    ReleaseEngine(engine);
    return kPexOutOfMemory;
  }
  if (!LoadPatterns(*engine, data_library)) {
    ReleaseEngine(engine);
    return kPexMissingResource;
  }
  *out = engine;
  return kPexOk;
}

int PexDestroy(PexEngine* engine) {
  if (!engine) return kPexMissingObject;
  ReleaseEngine(engine);
  return kPexOk;
}

}  // namespace replaycore::photo
