// inkwizcall PRINTER [DRIVER PORT]: the caller of the ink-cartridge wizard.
// Loads "inkwizard.DLL", calls InkReplaceWindow for the printer (with the
// driver and port when given) and prints the result number; the exit status
// is 0 when the call was made, whatever its result.
#include <cstdio>
#include <string>

#include "common/toolsupport/messages.h"
#include "platform/last_error.h"
#include "platform/modules.h"

namespace {

constexpr const char* kTool = "inkwizcall";
constexpr const char* kUsage = "inkwizcall PRINTER [DRIVER PORT]";

using InkReplaceWindowFunction = WORD (*)(LPCSTR printer, LPCSTR driver, LPCSTR port, LONG value, WORD selector);

}  // namespace

int main(int argc, char** argv) {
  return toolsupport::RunTool(kTool, [&] {
    if (toolsupport::AsksForHelp(argc, argv)) return toolsupport::Help(kUsage);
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
    WORD result = argc == 4 ? entry(argv[1], argv[2], argv[3], 0, 0) : entry(argv[1], nullptr, nullptr, 0, 0);
    FreeLibrary(wizard);
    std::printf("%u\n", static_cast<unsigned>(result));
    return std::fflush(stdout) == 0 ? 0 : 1;
  });
}
