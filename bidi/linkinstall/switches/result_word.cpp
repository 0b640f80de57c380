/*
 * Folds the error flags and the installed components into one word, a bit for each flag that is
 * set, and then derives the success and general restart bits from the bits gathered.
 */
#include "switches/result_word.h"

namespace linkinstall {

DWORD BuildResultWord(const ErrorFlags& errors, const InstalledComponents& installed) {
  const struct {
    BOOL set;
    DWORD bit;
  } bits[] = {
      {installed.ip, SETUP_HAS_IP},
      {installed.ipx, SETUP_HAS_IPX},
      {installed.lpt, SETUP_HAS_LPT},
      {installed.share, SETUP_HAS_SHARE},
      {installed.agent, SETUP_AGENT_PRESENT},
      {installed.networkProvider, SETUP_HAS_PTP},
      {errors.diskSpace, SETUP_ERR_DISK_SPACE},
      {errors.adminRights, SETUP_ERR_ADMIN},
      {errors.filesInUse, SETUP_ERR_FILES},
      {errors.setupRunning, SETUP_ERR_RUNNING},
      {errors.switches, SETUP_ERR_SWITCHES},
      {errors.fileMissing, SETUP_ERR_FILE_MISSING},
      {errors.osUnsupported, SETUP_ERR_OS},
      {errors.internal, SETUP_ERR_INTERNAL},
      {errors.dirIgnored, SETUP_DIR_IGNORED},
      {errors.networkRestart, SETUP_RESTART_NETWORK},
      {errors.portMonitorRestart, SETUP_RESTART_PORT_MONITOR},
      {errors.filesAtRestart, SETUP_RESTART_FILES},
  };
  DWORD word = 0;
  for (const auto& entry : bits) {
    if (entry.set) word |= entry.bit;
  }
  // SETUP_OK depends on kErrorBits alone, so a flag whose bit lies outside that mask does not take
  // it away. RunSetup returns 0 or -1 by this bit.
  if ((word & kErrorBits) == 0) word |= SETUP_OK;
  // The specific restart bits stay set beside the general one, so a caller can test either.
  if ((word & (SETUP_RESTART_NETWORK | SETUP_RESTART_PORT_MONITOR | SETUP_RESTART_FILES)) != 0) {
    word |= SETUP_RESTART;
  }
  return word;
}

}  // namespace linkinstall
