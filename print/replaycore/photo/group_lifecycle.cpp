// Creation and destruction of group contexts.
#include <cstring>

#include "group_context.h"
#include "parameter_check.h"
#include "pex_engine.h"
#include "pipeline.h"

namespace replaycore::photo {

int PexCreateGroup(PexEngine* engine, const PexParams* params, PexGroupContext** out) {
  if (out) *out = nullptr;
  if (!engine) return kPexMissingObject;
  if (!out) return kPexMissingPointer;

  LockedBlock block;
  if (!ObtainLocked(sizeof(PexGroupContext), true, block)) return kPexOutOfMemory;
  auto* group = static_cast<PexGroupContext*>(block.data);
  group->self = block.handle;
  group->engine = engine;
  group->state = kGroupNew;
  group->correction_on = engine->correction_on;
  if (params) {
    // Checked in a copy, so that the caller's block stays as it was given.
    PexParams copy{};
    std::memcpy(&copy, params, kPexParamsKeptBytes);
    int code = CheckParams(copy);
    if (code != kPexOk) {
      ReleaseLocked(block);
      return code;
    }
    group->mode = DeriveModeRecord(copy);
    group->mode.flags = kFlagsAll;
    group->presets = DerivePresets(group->mode);
    group->version = copy.version;
    group->effect_selector = copy.effect_selector;
    group->effect_level = copy.effect_level;
  } else {
    group->mode = engine->mode;
    group->presets = engine->presets;
    group->version = engine->params.version;
    group->effect_selector = engine->params.effect_selector;
    group->effect_level = engine->params.effect_level;
  }
  *out = group;
  return kPexOk;
}

int PexDestroyGroup(PexGroupContext* group) {
  if (!group) return kPexMissingObject;
  // Statistics left by an interrupted analysis and correction tables are
  // freed with the context.
  int result = group->pipeline ? ReleasePipeline(group->pipeline) : kPexOk;
  group->pipeline = nullptr;
  group->tile_source = nullptr;
  DestroyStatistics(group->statistics);
  ReleaseCurveTables(group->curves);
  HGLOBAL self = group->self;
  ReleaseLocked(self);
  return result;
}

}  // namespace replaycore::photo
