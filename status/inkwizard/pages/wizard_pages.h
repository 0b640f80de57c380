// The wizard's six pages, each the dialog template 20000 of the text library
// with a procedure of its own, and the loop that shows them in turn.
#pragma once

#include "entry/ink_wizard_state.h"

namespace inkwizard {

constexpr int kPageTemplate = 20000;
constexpr int kMainButton = 20100;
constexpr int kSecondButton = 20101;
constexpr int kTextPlaceholder = 20301;

constexpr WORD kFinished = 0;
constexpr WORD kCancelled = 1;
constexpr WORD kResourcesMissing = 9;

// The page procedures, pages 1 to 6.
extern const DLGPROC kPageProcedures[kPageCount];
// The page table {back, self, next} per page.
void BuildPageTable(DLGPROC table[kPageTableSize]);

// Loads the resources, shows the pages until one finishes or cancels, and
// unloads the resources: 0 finished, 1 cancelled, 9 resources missing or a
// page that cannot be shown.
WORD RunWizardPages(INKWIZSTATE* state);

// Moves a window, keeping its size, to the centre of the screen.
void CenterOnScreen(HWND window);

}  // namespace inkwizard
