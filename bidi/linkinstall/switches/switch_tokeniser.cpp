/*
 * Hands the switch string unchanged to the shared splitter and returns its result as it comes.
 */
#include "switches/switch_tokeniser.h"

#include "common/switchstring/switch_string.h"

namespace linkinstall {

std::optional<std::vector<std::string>> ParseSwitchString(std::string_view switches) {
  return switchstring::SplitSwitchString(switches);
}

}  // namespace linkinstall
