/*
 * Checks the model against this Windows and, on refusal, picks the report: an error box without a
 * model when no profile path came back, otherwise the model's own box, with the error box as
 * fallback.
 */
#include "unsupported_os.h"

#include <cstring>

#include "shell_note.h"
#include "startup_checks.h"

namespace status {

bool StopForUnsupportedOs(const OpenErrorTexts& texts, const CmdParam& options) {
  char profile_path[260];
  // Zeroed so that an untouched buffer reads as an empty path below.
  std::memset(profile_path, 0, sizeof profile_path);
  if (!IsOsUnsupported(options.model.empty() ? nullptr : options.model.c_str(), profile_path)) return false;
  if (profile_path[0] == '\0') {
    ShowOpenError(texts, nullptr, 0, 0, 0);
  } else if (!ShowOsUnsupportedMessage(options.driver.c_str(), options.model.c_str())) {
    ShowOpenError(texts, options.model.c_str(), 2000, 2203, 2100);
  } else {
    TellShellOfBox(texts.program, "the status programs do not run on this Windows version for the model '" +
                                      options.model + "': nothing opened");
  }
  return true;
}

}  // namespace status
