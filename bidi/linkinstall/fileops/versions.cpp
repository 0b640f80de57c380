/*
 * Checks the form of both texts before ordering them, so a malformed text never gets an order.
 */
#include "fileops/versions.h"

#include "internal/text.h"

namespace linkinstall {

bool IsVersionString(std::string_view text) {
  if (text.size() <= 2 || !IsDecimalDigit(text[0]) || text[1] != '.') return false;
  for (size_t at = 2; at < text.size(); ++at) {
    if (!IsDecimalDigit(text[at])) return false;
  }
  return true;
}

int CompareVersions(std::string_view a, std::string_view b) {
  if (!IsVersionString(a) || !IsVersionString(b)) return 3;
  if (a[0] != b[0]) return a[0] > b[0] ? 0 : 2;
  for (size_t at = 2;; ++at) {
    // The text that ends first is older: "1.0" against "1.05" runs out at index 3 and gives 2.
    if (at == a.size() && at == b.size()) return 1;
    if (at == a.size()) return 2;
    if (at == b.size()) return 0;
    if (a[at] != b[at]) return a[at] > b[at] ? 0 : 2;
  }
}

}  // namespace linkinstall
