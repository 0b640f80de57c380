// Bringing a requested device mode into a handle's device mode and repairing
// what depends on the merged fields.
#pragma once

#include "devmode.h"
#include "model_data.h"
#include "services.h"

namespace propkit {

void MergeDevMode(Services& services, void* catalogue, DevMode& target, DevMode& request);

// Re-selects the print mode for colour key k (1 colour, 0 monochrome).
void SelectModeForKey(DevMode& devmode, const ModelData& model, int key);
// Fits the paper and output paper to source index s.
void FitPaperToSource(Services& services, DevMode& devmode, const ModelData& model, int s);

}  // namespace propkit
