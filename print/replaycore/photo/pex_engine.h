// The photo-enhancement engine's entries, called by the photo journal layer.
// Every entry answers an int code (pex_codes.h); none throws. Arguments are
// checked in the order listed; the first failing check decides.
#pragma once

#include <cstdint>

#include "pex_codes.h"
#include "pex_records.h"
#include "platform/win_types.h"

namespace replaycore::photo {

struct PexEngine;
struct PexGroupContext;

// One engine per sheet set-up. `params` is read only when correction is on;
// `data_library` is the photo data library loaded as a data file.
int PexCreate(int correction_on, int enlargement_allowed, const PexParams* params, PexEngine** out,
              HMODULE data_library);
int PexDestroy(PexEngine* engine);

// One context per photograph; `params` (or the engine's when null) decides
// its mode record and presets.
int PexCreateGroup(PexEngine* engine, const PexParams* params, PexGroupContext** out);
int PexDestroyGroup(PexGroupContext* group);

// Geometry, enlargement (mode 0..2), margins and sampling grid. `destination`
// and `resolution` (16.16 dpi) are in and out; `statistics_selector` 1 picks
// the joined statistics, 0 the mosaic ones.
int PexSetupGroup(PexGroupContext* group, int mode, const PexImageInfo* source, PexImageInfo* destination,
                  std::int32_t* resolution, int must_be_one, std::int32_t* left, std::int32_t* top,
                  std::int32_t* right, std::int32_t* bottom, std::int32_t* scale, int statistics_selector,
                  int preview);

// Samples one tile placed at (x, y) in the source image; `last` 1 evaluates
// the photograph (20: it is not to be corrected).
int PexAnalyzeTile(PexGroupContext* group, int x, int y, const PexImageInfo* tile, const void* pixels, int last);

// Correction requests: they need a ready group.
int PexMapRect(PexGroupContext* group, int direction, std::int32_t* x0, std::int32_t* y0, std::int32_t* x1,
               std::int32_t* y1);
int PexPutSource(PexGroupContext* group, int x, int y, const PexImageInfo* tile, const void* pixels);
int PexGetCorrected(PexGroupContext* group, std::int32_t ignored0, std::int32_t ignored1, std::int32_t ignored2,
                    std::int32_t ignored3, const PexImageInfo* destination, void* pixels, int x, int y);
int PexReleaseRegion(PexGroupContext* group, int x0, int y0, int x1, int y1);

}  // namespace replaycore::photo
