/*
 * Cuts the string from the front, one token per pass, and gives up on the whole string at the
 * first bad token. A string of white space alone gives an empty list, not a failure.
 */
#include "common/switchstring/switch_string.h"

namespace switchstring {
namespace {

constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

std::string_view TrimLeft(std::string_view text) {
  const size_t first = text.find_first_not_of(kWhiteSpace);
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string_view Trim(std::string_view text) {
  text = TrimLeft(text);
  const size_t last = text.find_last_not_of(kWhiteSpace);
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

}  // namespace

std::optional<std::vector<std::string>> SplitSwitchString(std::string_view switches) {
  std::vector<std::string> tokens;
  std::string_view rest = Trim(switches);
  while (!rest.empty()) {
    const size_t blank = rest.find(' ');
    const size_t quote = rest.find('"');
    size_t end;
    // A token ends right after its closing quote, blank or not: /a="x y"/b gives /a="x y" and /b.
    if (quote != std::string_view::npos && blank != std::string_view::npos && quote < blank) {
      const size_t closing = rest.find('"', quote + 1);
      if (closing == std::string_view::npos) return std::nullopt;
      end = closing + 1;
    } else {
      end = blank == std::string_view::npos ? rest.size() : blank;
    }
    const std::string_view token = rest.substr(0, end);
    // The token can't be empty here, because trimming leaves rest starting with a character other
    // than white space.
    if (token.front() != '/') return std::nullopt;
    tokens.emplace_back(token);
    rest = TrimLeft(rest.substr(end));
  }
  return tokens;
}

}  // namespace switchstring
