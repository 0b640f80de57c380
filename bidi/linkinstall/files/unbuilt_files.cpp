// Until the file installation is built, phase 12 fails with the internal
// error so that no run changes the stack half-way.
#include "files/package_files.h"

namespace linkinstall {

BOOL InstallPackageFiles(ComponentTable&, SetupState& state) {
  state.errors.internal = TRUE;
  return FALSE;
}

}  // namespace linkinstall
