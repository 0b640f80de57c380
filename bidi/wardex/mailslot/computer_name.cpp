/*
 * Checks byte by byte whether a received name can stand as one component of a path.
 */
#include "mailslot/computer_name.h"

namespace wardex {

bool IsAcceptableComputerName(std::string_view name) {
  if (name.empty() || name.size() > 15) return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == '\\' || c == '/' || c == '.') return false;
  }
  return true;
}

}  // namespace wardex
