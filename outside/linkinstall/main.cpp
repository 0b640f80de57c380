// linkinstall.exe: the setup program that loads the installer library from
// its own folder and calls its one export with the program's switches. It
// prints the result word and the names of its bits, and exits 0 when the
// export returned 0, else 1.
#include <cstdio>
#include <string>

#include "common/setupresult/result_bits.h"
#include "common/toolsupport/machine_root_check.h"
#include "common/toolsupport/messages.h"
#include "platform/errors.h"
#include "platform/last_error.h"
#include "platform/modules.h"
#include "platform/processes.h"

namespace {

using KLAPISetupFunction = int (*)(const char* switches, DWORD* reserved, DWORD* resultWord);

// The command line behind the program's name (quoted or not) and the blanks
// after it.
const char* SwitchesOf(const char* command_line) {
  if (command_line == nullptr) return "";
  const char* at = command_line;
  if (*at == '"') {
    ++at;
    while (*at != '\0' && *at != '"') ++at;
    if (*at == '"') ++at;
  } else {
    while (*at != '\0' && *at != ' ' && *at != '\t') ++at;
  }
  while (*at == ' ' || *at == '\t') ++at;
  return at;
}

int Fail(const std::string& what, DWORD error) {
  return toolsupport::Fail("linkinstall", what + ": " + toolsupport::ErrorWords(error));
}

// Loads the installer library beside the program and runs its setup.
int Run() {
  char program[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
  if (length == 0 || length >= sizeof program) return Fail("cannot find the program's own folder", GetLastError());
  std::string library(program);
  const size_t slash = library.find_last_of('\\');
  if (slash == std::string::npos) return Fail("the program's path has no folder", ERROR_BAD_PATHNAME);
  library = library.substr(0, slash + 1) + "linkinstall.dll";

  HMODULE module = LoadLibraryA(library.c_str());
  if (module == nullptr) return Fail("cannot load " + library, GetLastError());
  const auto setup = platform::EntryAs<KLAPISetupFunction>(GetProcAddress(module, "KLAPISetup"));
  if (setup == nullptr) {
    const DWORD error = GetLastError();
    FreeLibrary(module);
    return Fail("the library has no KLAPISetup", error);
  }
  DWORD reserved = 0;
  DWORD word = 0;
  const int returned = setup(SwitchesOf(GetCommandLineA()), &reserved, &word);
  FreeLibrary(module);
  std::printf("0x%08X %s\n", static_cast<unsigned>(word), linkinstall::ResultBitNames(word).c_str());
  return returned == 0 ? 0 : 1;
}

}  // namespace

int main() {
  return toolsupport::RunTool("linkinstall", [] {
    if (!toolsupport::MachineRootServes("linkinstall", toolsupport::kNeedsMachine)) return 1;
    return Run();
  });
}
