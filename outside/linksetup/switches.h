// The setup program's switch string as the installer reads it: tokens
// separated by blanks, a token holding a double-quoted stretch staying whole,
// every token beginning with "/". linksetup looks at two switches only:
// "/Ret=WM:" window ";" message (hexadecimal), where the result word goes,
// and "/Agt=On|Off|NC", the remote request agent's requested state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace linksetup {

// The tokens; none when a quote does not close or a token lacks its "/".
std::optional<std::vector<std::string>> SplitSwitches(std::string_view switches);

struct ResultTarget {
  std::uint32_t window = 0;
  std::uint32_t message = 0;
};
// The value of "/Ret=" (the text after it): "WM:", one to eight hexadecimal
// digits, ";", one to eight hexadecimal digits, then anything. None otherwise.
std::optional<ResultTarget> ParseResultTarget(std::string_view value);

enum class AgentRequest { kUnchanged, kOn, kOff };

struct SetupRequest {
  std::optional<ResultTarget> result_target;
  AgentRequest agent = AgentRequest::kUnchanged;
};
// The switches linksetup acts on; others are passed over. False with the
// offending text in `error` when the string or one of those two is invalid.
bool ReadSetupRequest(std::string_view switches, SetupRequest& request, std::string& error);

// The switch string of a command line: what follows the program's name.
std::string_view SwitchesOf(std::string_view command_line);

}  // namespace linksetup
