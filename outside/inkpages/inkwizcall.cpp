// inkwizcall PRINTER [DRIVER PORT]: the caller of the ink-cartridge wizard.
// Loads "inkwizard.DLL", calls InkReplaceWindow for the printer (with the
// driver and port when given) and prints the result number followed by its
// meaning. The exit status is 0 when the wizard ran (finished, cancelled, or
// already running for the printer) and 1 when it could not run (results 6, 7
// and 9) or the library could not be used.
#include <cstdio>
#include <string>

#include "common/toolsupport/machine_root_check.h"
#include "common/toolsupport/messages.h"
#include "common/toolsupport/modal_window_note.h"
#include "platform/last_error.h"
#include "platform/modules.h"

namespace {

constexpr const char* kTool = "inkwizcall";
constexpr const char* kUsage = "inkwizcall PRINTER [DRIVER PORT]";

using InkReplaceWindowFunction = WORD (*)(LPCSTR printer, LPCSTR driver, LPCSTR port, LONG value, WORD selector);

// What InkReplaceWindow's result means.
const char* ResultMeaning(WORD result) {
  switch (result) {
    case 0: return "finished: the user went through to the last page and confirmed it";
    case 1: return "cancelled: the user closed a page or pressed its cancel button";
    case 2: return "a wizard for this printer is already running";
    case 6: return "no printer name, or the printer could not be opened or its information could not be read";
    case 7: return "out of memory";
    case 9: return "no data file serves the printer's driver, or the wizard's language library or data file could not be used";
    default: return "an unknown result";
  }
}

bool WizardRan(WORD result) { return result == 0 || result == 1 || result == 2; }

}  // namespace

int main(int argc, char** argv) {
  return toolsupport::RunTool(kTool, [&] {
    if (toolsupport::AsksForHelp(argc, argv)) return toolsupport::Help(kUsage);
    if (!toolsupport::MachineRootServes(kTool, toolsupport::kNeedsMachine)) return 1;
    if (argc != 2 && argc != 4) return toolsupport::Usage(kUsage);
    HMODULE wizard = LoadLibraryA("inkwizard.DLL");
    if (!wizard) {
      return toolsupport::Fail(kTool, "cannot load inkwizard.DLL: " + toolsupport::ErrorWords(GetLastError()));
    }
    auto entry = platform::EntryAs<InkReplaceWindowFunction>(GetProcAddress(wizard, "InkReplaceWindow"));
    if (!entry) {
      DWORD error = GetLastError();
      FreeLibrary(wizard);
      return toolsupport::Fail(kTool, "inkwizard.DLL has no InkReplaceWindow: " + toolsupport::ErrorWords(error));
    }
    WORD result = 0;
    {
      const toolsupport::ModalWindowNote note(kTool, std::string("the ink-cartridge wizard for '") + argv[1] + "'",
                                              "uictl post WINDOW WM_CLOSE");
      result = argc == 4 ? entry(argv[1], argv[2], argv[3], 0, 0) : entry(argv[1], nullptr, nullptr, 0, 0);
    }
    FreeLibrary(wizard);
    // The number comes first: callers read it.
    std::printf("%u %s\n", static_cast<unsigned>(result), ResultMeaning(result));
    if (std::fflush(stdout) != 0) return 1;
    if (!WizardRan(result))
      return toolsupport::Fail(kTool, std::string("the wizard did not run for '") + argv[1] + "' (result " +
                                          std::to_string(result) + ")");
    return 0;
  });
}
