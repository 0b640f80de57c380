// The installer's switch string split into its tokens.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace switchstring {

// Tokens are separated by blanks (0x20 only; white space around the string
// and between tokens is skipped); a double-quoted stretch that begins before
// the next blank keeps its blanks. None when a quote is not closed or a token
// does not begin with "/".
std::optional<std::vector<std::string>> SplitSwitchString(std::string_view switches);

}  // namespace switchstring
