// The export table of inkwizard.
#include "entry/own_module.h"
#include "entry/run_ink_wizard.h"
#include "inkwizard.h"
#include "pages/wizard_pages.h"
#include "platform/exports.h"
#include "platform/modules.h"

extern "C" WORD InkReplaceWindow(LPCSTR printer, LPCSTR driver, LPCSTR port, LONG value, WORD selector) {
  DLGPROC page_table[inkwizard::kPageTableSize];
  inkwizard::BuildPageTable(page_table);
  // The rich-edit class must exist before a page makes its text; the library stays loaded.
  LoadLibraryA("RichEd32.Dll");
  return inkwizard::RunInkWizard(printer, driver, port, value, page_table, selector, 1);
}

PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(2, InkReplaceWindow));
PLATFORM_DLL_MAIN(inkwizard::WizardLibraryMain)
