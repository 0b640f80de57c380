/*
 * Sorts the parameters into six slots, flags marking them and values filling them, before Validate
 * turns two into numbers.
 */
#include "commandline/opt_refresh_command_line.h"

#include <cstdlib>

namespace optrefresh {
namespace {

// Must keep the order of the Slot enum, as the index is the slot.
constexpr char kLetters[COptRefreshCommandLine::kSlotCount] = {'P', 'M', 'O', 'L', 'F', 'D'};

}  // namespace

void COptRefreshCommandLine::ParseParam(const char* param, BOOL flag, BOOL) {
  if (flag) {
    if (param[0] == '\0' || param[1] != '\0') return;  // not one letter: ignored
    char letter = param[0] >= 'a' && param[0] <= 'z' ? static_cast<char>(param[0] - 'a' + 'A') : param[0];
    for (int slot = 0; slot < kSlotCount; ++slot)
      if (kLetters[slot] == letter) m_bAwaited[slot] = TRUE;
    return;
  }
  for (int slot = 0; slot < kSlotCount; ++slot) {
    // Slot order decides, not flag order: "/M /P a b" puts a in P and b in M.
    if (m_bAwaited[slot] && m_strValue[slot].IsEmpty()) {
      m_strValue[slot] = param;
      return;
    }
  }
  // No marked slot is free: the value is dropped.
}

BOOL COptRefreshCommandLine::Validate() {
  for (const auto& value : m_strValue)
    if (value.IsEmpty()) return FALSE;
  m_nF = std::atoi(m_strValue[kF]);
  m_nD = std::atoi(m_strValue[kD]);
  return m_nD == 0 || m_nD == 1;
}

}  // namespace optrefresh
