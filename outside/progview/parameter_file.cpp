/*
 * Parses the parameter file strictly: /P, /O and /J, one line each, in that order and with nothing
 * after them. Lines are taken off the front of the text one by one, checked for form and content,
 * and the third value is then turned into a number. The first mismatch ends the parse with nullopt
 * and a message in `error`, which is left untouched on success.
 */
#include "parameter_file.h"

#include <cstdint>

namespace progview {
namespace {

// One line "/<letter> \"value\"" without its end; the value, or nullopt.
std::optional<std::string> ParseLine(std::string_view line, char letter, std::string& error) {
  const std::string name = std::string("/") + letter;
  // Five is the length with an empty value and makes the two quotes separate characters. In /J
  // "42", seven long, the value is the 7 - 5 = 2 bytes from index 4.
  if (line.size() < 5 || line[0] != '/' || line[1] != letter || line[2] != ' ' || line[3] != '"' || line.back() != '"') {
    error = "line " + name + " must read " + name + " \"value\"";
    return std::nullopt;
  }
  std::string_view value = line.substr(4, line.size() - 5);
  if (value.empty() || value.size() > kMaxParameterValueBytes) {
    error = "the value of " + name + " must hold 1 to " + std::to_string(kMaxParameterValueBytes) + " bytes";
    return std::nullopt;
  }
  for (char c : value) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and be refused
    // as control characters.
    if (c == '"' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      error = "the value of " + name + " holds a quote or a control character";
      return std::nullopt;
    }
  }
  return std::string(value);
}

// "%d" of a DWORD: an optional minus and up to ten digits within 32 bits.
std::optional<DWORD> ParseJobId(std::string_view text) {
  bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  // Ten digits stay below 10^10, so the 64-bit sum cannot overflow before the range check.
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (negative ? value > 0x80000000ull : value > 0x7FFFFFFFull) return std::nullopt;
  // Two's complement: "-1" becomes 0xFFFFFFFF. The mask brings "-0", which gives 0x100000000, back
  // to 0.
  return static_cast<DWORD>(negative ? (0x100000000ull - value) & 0xFFFFFFFFull : value);
}

}  // namespace

std::optional<ProgressParameters> ParseProgressParameters(std::string_view text, std::string& error) {
  if (text.size() > kMaxParameterFileBytes) {
    error = "the parameter file is longer than " + std::to_string(kMaxParameterFileBytes) + " bytes";
    return std::nullopt;
  }
  const char letters[] = {'P', 'O', 'J'};
  std::optional<std::string> values[3];
  for (int i = 0; i < 3; ++i) {
    if (text.empty()) {
      error = std::string("line /") + letters[i] + " is missing";
      return std::nullopt;
    }
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a line end is taken whole, so the final newline is optional.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Accepts CR LF as well as LF line ends.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    values[i] = ParseLine(line, letters[i], error);
    if (!values[i]) return std::nullopt;
  }
  // Even one empty line after the third is refused.
  if (!text.empty()) {
    error = "the parameter file has more than three lines";
    return std::nullopt;
  }
  std::optional<DWORD> id = ParseJobId(*values[2]);
  if (!id) {
    error = "the job id of /J is not a whole number of 32 bits";
    return std::nullopt;
  }
  return ProgressParameters{*values[0], *values[1], *id};
}

}  // namespace progview
