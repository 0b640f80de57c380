// One wizard call: the guard per printer, the printer's names, the record.
#pragma once

#include <string>

#include "entry/ink_wizard_state.h"

namespace inkwizard {

// "/P " + printer + "/M Inkwiz": the guard that keeps one wizard per printer.
std::string GuardName(const char* printer);

WORD RunInkWizard(LPCSTR printer, LPCSTR driver, LPCSTR port, LONG value, const DLGPROC* page_table, WORD selector,
                  SHORT mode);

}  // namespace inkwizard
