#include "switches.h"

namespace linksetup {
namespace {

constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";
constexpr size_t kMostHexDigits = 8;

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kWhiteSpace);
  return text.substr(first, last - first + 1);
}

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
  std::vector<std::string> tokens;
  std::string_view rest = Trimmed(switches);
  while (!rest.empty()) {
    const size_t blank = rest.find(' ');
    const size_t quote = rest.find('"');
    size_t end;
    if (quote != std::string_view::npos && blank != std::string_view::npos && quote < blank) {
      const size_t closing = rest.find('"', quote + 1);
      if (closing == std::string_view::npos) return std::nullopt;
      end = closing + 1;
    } else {
      end = blank == std::string_view::npos ? rest.size() : blank;
    }
    const std::string_view token = rest.substr(0, end);
    if (token.empty() || token.front() != '/') return std::nullopt;
    tokens.emplace_back(token);
    rest = rest.substr(end);
    const size_t next = rest.find_first_not_of(kWhiteSpace);
    rest = next == std::string_view::npos ? std::string_view() : rest.substr(next);
  }
  return tokens;
}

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
