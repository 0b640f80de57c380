/*
 * Refuses a name for one bad byte, or for holding nothing but dots and blanks.
 */
#include "common/plainname/plain_file_name.h"

namespace plainname {
namespace {

bool IsRefusedByte(char c) {
  // Without the cast, a byte above 127 could be negative and count as below 32.
  return static_cast<unsigned char>(c) < 32 || std::string_view("\\/:<>\"|?*").find(c) != std::string_view::npos;
}

}  // namespace

bool IsPlainFileName(std::string_view name) {
  for (char c : name)
    if (IsRefusedByte(c)) return false;
  return name.find_last_not_of(". ") != std::string_view::npos;
}

}  // namespace plainname
