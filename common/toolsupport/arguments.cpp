/*
 * Parses command-line words into numbers, drive letters and job ids. ParseNumber does the range
 * check and words the refusal; ParseJobId builds on it. The error text is written only on failure,
 * so the result decides, not the text.
 */
#include "common/toolsupport/arguments.h"

#include <cctype>

#include "common/toolsupport/messages.h"

namespace toolsupport {
namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // 99 is above both bases in use, so Digits refuses the character with its ordinary range check.
  return 99;
}

// The digits alone, without overflow past 64 bits.
std::optional<std::uint64_t> Digits(std::string_view digits, unsigned base) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    const int digit = DigitValue(c);
    if (digit >= static_cast<int>(base)) return std::nullopt;
    // Tested before multiplying, since the product could wrap. With 1844674407370955161 so far, a
    // next digit 5 just reaches UINT64_MAX and passes, while 6 is refused.
    if (value > (UINT64_MAX - static_cast<unsigned>(digit)) / base) return std::nullopt;
    value = value * base + static_cast<unsigned>(digit);
  }
  return value;
}

}  // namespace

std::optional<std::uint64_t> ParseNumber(std::string_view text, const char* what, NumberRange range,
                                         std::string& error) {
  std::optional<std::uint64_t> value;
  // A bare "0x" falls through to decimal and fails on the "x".
  if (range.hex_allowed && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    value = Digits(text.substr(2), 16);
  } else {
    value = Digits(text, 10);
  }
  if (value && *value >= range.min && *value <= range.max) return value;
  error = "invalid " + std::string(what) + " '" + PrintableText(text) + "': expected a whole number from " +
          std::to_string(range.min) + " to " + std::to_string(range.max);
  return std::nullopt;
}

std::optional<char> ParseDrive(std::string_view text, std::string& error) {
  const bool letter = !text.empty() && std::isalpha(static_cast<unsigned char>(text[0]));
  if (letter && (text.size() == 1 || (text.size() == 2 && text[1] == ':')))
    return static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  error = "invalid drive '" + PrintableText(text) + "': expected one letter, such as C or C:";
  return std::nullopt;
}

std::optional<std::uint32_t> ParseJobId(std::string_view text, std::string& error) {
  auto id = ParseNumber(text, "job id", {1, UINT32_MAX}, error);
  if (!id) return std::nullopt;
  // The cast loses nothing, as the range ends at UINT32_MAX.
  return static_cast<std::uint32_t>(*id);
}

bool CheckNotEmpty(std::string_view text, const char* what, std::string& error) {
  if (!text.empty()) return true;
  error = "the " + std::string(what) + " must not be empty";
  return false;
}

}  // namespace toolsupport
