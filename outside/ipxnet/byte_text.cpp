/*
 * Turns loosely written hexadecimal text, with quoted literal runs mixed in, into bytes in one
 * pass; no input is rejected, since a stray character either separates bytes or counts as a digit.
 */
#include "byte_text.h"

namespace ipxnet {
namespace {

// Characters from '0' to 0x7F start or complete a byte (colons excepted, which
// separate like blanks); those that are not hexadecimal digits count as 0.
bool StartsByte(unsigned char c) { return c >= '0' && c <= 0x7F && c != '"' && c != ':'; }

std::uint8_t DigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  return 0;
}

}  // namespace

std::vector<std::uint8_t> BytesFromText(std::string_view text) {
  enum class State { kBetween, kOneDigit, kQuoted } state = State::kBetween;
  std::vector<std::uint8_t> bytes;
  std::uint8_t high = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (state) {
      case State::kBetween:
        if (c == '"') {
          state = State::kQuoted;
        } else if (StartsByte(c)) {
          high = DigitValue(c);
          state = State::kOneDigit;
        }
        break;
      case State::kOneDigit:
        if (c == '"') {
          bytes.push_back(high);
          state = State::kQuoted;
        } else if (StartsByte(c)) {
          // "4F" gives 4 << 4 | 15 = 0x4F. The pair is complete here, so "4F1A" needs no
          // separator.
          bytes.push_back(static_cast<std::uint8_t>(high << 4 | DigitValue(c)));
          state = State::kBetween;
        } else {
          // A lone digit is a whole byte, not a high half: "7 1F" gives 0x07, 0x1F.
          bytes.push_back(high);
          state = State::kBetween;
        }
        break;
      case State::kQuoted:
        if (c == '"') {
          // A doubled quote stands for one literal quote; skipping the second keeps it from
          // closing the run.
          if (i + 1 < text.size() && text[i + 1] == '"') {
            bytes.push_back('"');
            ++i;
          } else {
            state = State::kBetween;
          }
        } else {
          bytes.push_back(c);
        }
        break;
    }
  }
  // Only a pending digit needs flushing; an unclosed quoted run has already stored its characters.
  if (state == State::kOneDigit) bytes.push_back(high);
  return bytes;
}

}  // namespace ipxnet
