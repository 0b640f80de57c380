// The curve builder: the correction tables of an analysed photograph.
#pragma once

#include <cstdint>

#include "curve_tables.h"
#include "pex_records.h"

namespace replaycore::photo {

// Both failures are the builder's failure (1); the pipeline tells them apart
// (out of memory, or statistics too weak to sharpen by).
enum class CurveBuildResult { kBuilt = 0, kOutOfMemory, kNoDetail };

// Builds `curves` from the analysis results of a width x height photograph.
// Writes the adjusted gamma into the presets and the scaled saturation and
// detail values into results 92 to 94. On failure no table is left.
CurveBuildResult BuildCurveTables(std::int32_t width, std::int32_t height, std::int32_t* results,
                                  PexCurveTables& curves, const PexModeRecord& mode, PexPresets& presets);

}  // namespace replaycore::photo
