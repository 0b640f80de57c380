// The machine's ANSI text (window titles, class names, tips) for the host's
// tools, whose terminals and pipes speak UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui {

// Text of the root's ANSI code page (GetACP: 1252 or 932) in UTF-8; nullopt
// when the bytes are no text of that code page.
std::optional<std::string> Utf8FromAnsi(std::string_view text);
// UTF-8 text (as a shell gives it) in the root's ANSI code page; nullopt when
// the bytes are no UTF-8 or a character has no form in the code page.
std::optional<std::string> AnsiFromUtf8(std::string_view text);

// One character of an ANSI text (one byte, or a lead and a trail byte of code
// page 932) and its UTF-8, nullopt when the bytes are no character of the code
// page.
struct AnsiCharacter {
  std::string_view bytes;
  std::optional<std::string> utf8;
};
// The characters of an ANSI text of the root's code page, in order, so that a
// caller escapes single bytes without splitting a double-byte character.
std::vector<AnsiCharacter> AnsiCharacters(std::string_view text);
// Bytes shown as \xNN each, for bytes that are no character or are not to
// reach a terminal raw.
std::string EscapedBytes(std::string_view bytes);

}  // namespace platform::ui
