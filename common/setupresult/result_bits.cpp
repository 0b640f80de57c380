/*
 * Turns a result word into readable text by testing it against a fixed table of bits and joining
 * the names of those that are set.
 */
#include "common/setupresult/result_bits.h"

namespace linkinstall {

std::string ResultBitNames(DWORD word) {
  // The names come out in table order, lowest bit first. A bit without a row here is dropped
  // silently, so a new constant in the header needs a row too.
  static const struct {
    DWORD bit;
    const char* name;
  } names[] = {
      {SETUP_OK, "SETUP_OK"},
      {SETUP_HAS_IP, "SETUP_HAS_IP"},
      {SETUP_HAS_IPX, "SETUP_HAS_IPX"},
      {SETUP_HAS_LPT, "SETUP_HAS_LPT"},
      {SETUP_HAS_SHARE, "SETUP_HAS_SHARE"},
      {SETUP_AGENT_PRESENT, "SETUP_AGENT_PRESENT"},
      {SETUP_HAS_PTP, "SETUP_HAS_PTP"},
      {SETUP_ERR_DISK_SPACE, "SETUP_ERR_DISK_SPACE"},
      {SETUP_ERR_ADMIN, "SETUP_ERR_ADMIN"},
      {SETUP_ERR_FILES, "SETUP_ERR_FILES"},
      {SETUP_ERR_RUNNING, "SETUP_ERR_RUNNING"},
      {SETUP_ERR_SWITCHES, "SETUP_ERR_SWITCHES"},
      {SETUP_ERR_FILE_MISSING, "SETUP_ERR_FILE_MISSING"},
      {SETUP_ERR_OS, "SETUP_ERR_OS"},
      {SETUP_ERR_INTERNAL, "SETUP_ERR_INTERNAL"},
      {SETUP_DIR_IGNORED, "SETUP_DIR_IGNORED"},
      {SETUP_RESTART, "SETUP_RESTART"},
      {SETUP_RESTART_NETWORK, "SETUP_RESTART_NETWORK"},
      {SETUP_RESTART_PORT_MONITOR, "SETUP_RESTART_PORT_MONITOR"},
      {SETUP_RESTART_FILES, "SETUP_RESTART_FILES"},
  };
  std::string text;
  for (const auto& entry : names) {
    // For 0x203 the rows 0x1, 0x2 and 0x200 pass, giving "SETUP_OK SETUP_HAS_IP SETUP_ERR_ADMIN";
    // 0 gives an empty string.
    if ((word & entry.bit) == 0) continue;
    if (!text.empty()) text += ' ';
    text += entry.name;
  }
  return text;
}

}  // namespace linkinstall
