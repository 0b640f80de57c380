#include "tools/uictl/shown_text.h"

#include <cstdio>
#include <string>

#include "platform/ui/code_page.h"
#include "platform/ui/gdi.h"

std::string ShownText(std::string_view text) {
  const std::string terminated(text);  // CharNextA walks a NUL-terminated text
  std::string shown;
  const char* end = terminated.c_str() + terminated.size();
  for (const char* at = terminated.c_str(); at < end;) {
    const char* next = CharNextA(at);
    if (next == at) next = at + 1;  // a NUL inside the text
    std::string_view character(at, static_cast<std::size_t>(next - at));
    at = next;
    if (character.size() == 1) {
      switch (character[0]) {
        case '\n': shown += "\\n"; continue;
        case '\r': shown += "\\r"; continue;
        case '\t': shown += "\\t"; continue;
        case '\\': shown += "\\\\"; continue;
        case '"': shown += "\\\""; continue;
        case '\0': shown += "\\x00"; continue;
        default: break;
      }
    }
    if (auto utf8 = platform::ui::Utf8FromAnsi(character)) {
      shown += *utf8;
      continue;
    }
    for (char byte : character) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(byte));
      shown += escaped;
    }
  }
  return shown;
}
