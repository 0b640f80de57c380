// Text files read and written as the C library's text mode does: lines end at
// LF on reading (a CR before it is dropped) and are written with CR LF.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/win_types.h"

namespace status {

// A model profile or a parameter file holds a few kilobytes of short lines.
inline constexpr size_t kLargestTextFile = 4u << 20;

// The whole file, CR LF turned into LF; none when it cannot be opened or read,
// or holds more than kLargestTextFile bytes.
std::optional<std::string> ReadTextFile(LPCSTR path);

// Hands out a text's lines in pieces of at most `limit` characters, each piece
// with its LF when the line ends within it, as fgets does with a buffer of
// limit + 1.
class LinePieces {
 public:
  LinePieces(std::string_view text, size_t limit) : text_(text), limit_(limit) {}
  bool Next(std::string_view& piece);

 private:
  std::string_view text_;
  size_t limit_;
  size_t position_ = 0;
};

// Creates (or truncates) the file and writes the text with each LF as CR LF.
bool WriteTextFile(LPCSTR path, std::string_view text);

}  // namespace status
