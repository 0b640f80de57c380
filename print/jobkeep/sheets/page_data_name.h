// Page-data document names (PAGEDATAFILE): the sheet's page-data base, ".",
// then "prn" for position 0 or the position as three decimal digits. The same
// name is the page-data file's name and the one the pipe is derived from.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace jobkeep {

// Positions are named with three digits, so 1000 and more have no name.
inline constexpr int kPageDataPositions = 1000;

// The first page's path without its last four characters (the dot and a
// three-letter extension); nullopt when nothing would be left of it.
std::optional<std::string> PageDataBase(std::string_view first_page_path);

// The name of a position, or nullopt when the position cannot be named
// (negative or 1000 and above) or the base is empty: two positions must never
// share a name.
std::optional<std::string> PageDataName(std::string_view base, int position);

}  // namespace jobkeep
