// Splits the installer's switch string into its tokens.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace linkinstall {

// Tokens are separated by blanks (0x20 only); a double-quoted stretch that
// begins before the first blank keeps its blanks. None when a quote is not
// closed or a token does not begin with "/".
std::optional<std::vector<std::string>> ParseSwitchString(std::string_view switches);

}  // namespace linkinstall
