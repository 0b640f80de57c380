/*
 * Puts a count before its noun; only 1 takes the singular, so 0 gives "0 files".
 */
#include "common/toolsupport/counted_nouns.h"

namespace toolsupport {

std::string Counted(std::uint64_t count, std::string_view singular, std::string_view plural) {
  std::string text = std::to_string(count) + " ";
  if (count == 1) return text.append(singular);
  // Without a plural, an "s" is added.
  if (plural.empty()) return text.append(singular).append("s");
  return text.append(plural);
}

}  // namespace toolsupport
