/*
 * Walks the text by code page characters, not bytes, so an escape applies only to a character of
 * one byte, never to part of a longer one.
 */
#include "tools/uictl/shown_text.h"

#include <string>

#include "platform/ui/code_page.h"

std::string ShownText(std::string_view text) {
  std::string shown;
  for (const auto& character : platform::ui::AnsiCharacters(text)) {
    if (character.bytes.size() == 1) {
      switch (character.bytes[0]) {
        case '\n': shown += "\\n"; continue;
        case '\r': shown += "\\r"; continue;
        case '\t': shown += "\\t"; continue;
        case '\\': shown += "\\\\"; continue;
        case '"': shown += "\\\""; continue;
        // A raw NUL would cut the line where a caller prints through c_str().
        case '\0': shown += "\\x00"; continue;
        default: break;
      }
    }
    if (character.utf8) {
      shown += *character.utf8;
      continue;
    }
    shown += platform::ui::EscapedBytes(character.bytes);
  }
  return shown;
}
