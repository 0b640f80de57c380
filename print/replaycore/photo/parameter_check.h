// The check of a caller's parameter block and the records derived from it.
#pragma once

#include "pex_records.h"

namespace replaycore::photo {

// Checks `params` (the engine's own copy): 0, or 11 for a refused value. An
// accepted version-0 block gets effect level 5 here, in the copy.
int CheckParams(PexParams& params);

// The mode record of a checked block; its flags word is left 0.
PexModeRecord DeriveModeRecord(const PexParams& params);

// The tuning record of a scene mode. Scene modes 3 and 4 also clear the mode
// record's noise flag, its colour type and its saturation flag.
PexPresets DerivePresets(PexModeRecord& mode);

// The parameters used when an engine is created with correction off.
PexParams DefaultParams();

}  // namespace replaycore::photo
