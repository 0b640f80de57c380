// The wizard's resource libraries, named by the data file that serves the driver.
#pragma once

#include "entry/ink_wizard_state.h"

namespace inkwizard {

constexpr UINT kTitleString = 26003;
constexpr UINT kDataFileErrorString = 26010;
constexpr const char* kNoDataFileText = "Error! Can't find data file!!";
constexpr const char* kNoDataFileCaption = "QUARN";
// "ResName" and "RESOURCE" hold at most 31 characters.
constexpr DWORD kResourceNameSize = 32;

// Finds the data file and loads the text library and the picture library
// (the text library serves when there is none); 1, or 0 after telling the
// user what the Part's table says.
int LoadWizardResources(INKWIZSTATE* state);
// Frees what LoadWizardResources loaded (one library once).
void UnloadWizardResources(INKWIZSTATE* state);

}  // namespace inkwizard
