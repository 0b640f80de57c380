/*
 * Loads the language library named by the model's profile as a trial and tells the shell when that
 * fails.
 */
#include "unloadable_language_library.h"

#include <string>

#include "component_paths.h"
#include "owned_module.h"
#include "platform/modules.h"
#include "shell_note.h"

namespace status {

bool TellShellOfUnloadableLanguageLibrary(std::string_view program, LPCSTR driver, LPCSTR model) {
  const std::string path = GetResDllPath(driver, model);
  if (path.empty()) return false;
  // The temporary owner ends with this condition, so it does not outlast the trial.
  if (OwnedModule(LoadLibraryA(path.c_str()))) return false;
  TellShell(program, "the language library '" + path + "' of the model '" + (model != nullptr ? model : "") +
                         "' cannot be loaded (" + platform::LastModuleLoadError() + "): no window");
  return true;
}

}  // namespace status
