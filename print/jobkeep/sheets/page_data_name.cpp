/*
 * Derives a sheet's page-data names from its first page's path: the path less its last four
 * characters, plus a suffix for the position.
 */
#include "sheets/page_data_name.h"

namespace jobkeep {

std::optional<std::string> PageDataBase(std::string_view first_page_path) {
  if (first_page_path.size() <= 4) return std::nullopt;
  return std::string(first_page_path.substr(0, first_page_path.size() - 4));
}

std::optional<std::string> PageDataName(std::string_view base, int position) {
  if (base.empty() || position < 0 || position >= kPageDataPositions) return std::nullopt;
  std::string name(base);
  if (position == 0) {
    name += ".prn";
  } else {
    name += '.';
    // Position 42 gives .042; three digits keep the names equally long.
    name += static_cast<char>('0' + position / 100);
    name += static_cast<char>('0' + position / 10 % 10);
    name += static_cast<char>('0' + position % 10);
  }
  return name;
}

}  // namespace jobkeep
