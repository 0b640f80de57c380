/*
 * Reads the setup program's command line. SwitchesOf cuts off the program's name, and
 * ReadSetupRequest splits the rest and turns /Ret= and /Agt= into a SetupRequest, using
 * ParseResultTarget for the window and message numbers.
 */
#include "switches.h"

#include "common/switchstring/switch_string.h"

namespace linksetup {
namespace {

// Eight digits fill 32 bits exactly, so the shift in ReadHex loses no bits.
constexpr size_t kMostHexDigits = 8;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads one to eight hexadecimal digits at `at`; none when there is no digit
// or a ninth follows.
std::optional<std::uint32_t> ReadHex(std::string_view text, size_t& at) {
  std::uint32_t value = 0;
  size_t digits = 0;
  while (at < text.size() && HexDigit(text[at]) >= 0) {
    if (++digits > kMostHexDigits) return std::nullopt;
    value = (value << 4) | static_cast<std::uint32_t>(HexDigit(text[at]));
    ++at;
  }
  if (digits == 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::vector<std::string>> SplitSwitches(std::string_view switches) {
  return switchstring::SplitSwitchString(switches);
}

// For "WM:1A2;401" the first ReadHex leaves at on the ';' at index 6, giving window 0x1A2, and the
// second gives message 0x401.
std::optional<ResultTarget> ParseResultTarget(std::string_view value) {
  if (value.substr(0, 3) != "WM:") return std::nullopt;
  size_t at = 3;
  const auto window = ReadHex(value, at);
  if (!window || at >= value.size() || value[at] != ';') return std::nullopt;
  ++at;
  const auto message = ReadHex(value, at);
  if (!message) return std::nullopt;
  return ResultTarget{*window, *message};
}

// Switches other than these two are skipped, and a repeated one overrides the earlier. Prefixes
// and states must match in case. Without /Ret= the target keeps what the caller passed in. On
// failure, request may already hold values from earlier tokens.
bool ReadSetupRequest(std::string_view switches, SetupRequest& request, std::string& error) {
  const auto tokens = SplitSwitches(switches);
  if (!tokens) {
    error = "the switch string is not made of /switches: " + std::string(switches);
    return false;
  }
  for (const std::string& token : *tokens) {
    const std::string_view text = token;
    if (text.substr(0, 5) == "/Ret=") {
      request.result_target = ParseResultTarget(text.substr(5));
      if (!request.result_target) {
        error = "'" + token + "' is not /Ret=WM:window;message in hexadecimal";
        return false;
      }
    } else if (text.substr(0, 5) == "/Agt=") {
      const std::string_view state = text.substr(5);
      if (state == "On") request.agent = AgentRequest::kOn;
      else if (state == "Off") request.agent = AgentRequest::kOff;
      else if (state == "NC") request.agent = AgentRequest::kUnchanged;
      else {
        error = "'" + token + "' is not /Agt=On, Off or NC";
        return false;
      }
    }
  }
  return true;
}

// Blanks inside quotes do not end the name: "C:\My Tools\a.exe" /Agt=On, with its path quoted,
// yields the switch with the blank before it. A line with no blank outside quotes yields an empty
// view. The view points into command_line, which must outlive it.
std::string_view SwitchesOf(std::string_view command_line) {
  size_t i = 0;
  bool quoted = false;
  for (; i < command_line.size(); ++i) {
    if (command_line[i] == '"') quoted = !quoted;
    else if ((command_line[i] == ' ' || command_line[i] == '\t') && !quoted) break;
  }
  return command_line.substr(i);
}

}  // namespace linksetup
