// Strict parsing of the numbers and names a tool takes on its command line.
// A word is taken whole or refused: no sign where none is allowed, no blanks,
// nothing after the number ("5abc"), nothing outside its range. A refusal
// comes with a message that names the argument and what was expected.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace toolsupport {

struct NumberRange {
  std::uint64_t min = 0;
  std::uint64_t max = UINT64_MAX;
  bool hex_allowed = false;  // "0x" followed by hex digits, besides decimal
};

// The number `text` stands for, or nullopt with `error` set:
//   invalid <what> '<text>': expected a whole number from <min> to <max>
std::optional<std::uint64_t> ParseNumber(std::string_view text, const char* what, NumberRange range,
                                         std::string& error);

// A drive named by its letter, "C" or "C:"; the letter in lower case.
std::optional<char> ParseDrive(std::string_view text, std::string& error);

// A print job id: a whole number from 1 to 4294967295.
std::optional<std::uint32_t> ParseJobId(std::string_view text, std::string& error);

// A name that must not be empty ("printer", "output file", ...).
bool CheckNotEmpty(std::string_view text, const char* what, std::string& error);

}  // namespace toolsupport
