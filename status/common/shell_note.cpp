#include "shell_note.h"

#include <cstdio>
#include <string>

namespace status {

namespace {

// The status programs' texts are in code page 1252 (the language libraries'
// strings among them); the terminal wants UTF-8. Control bytes are shown as
// \xHH so that no text of a library reaches the terminal raw.
std::string TerminalText(std::string_view text) {
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    const char16_t unit = c < 0xA0 ? kHigh[c - 0x80] : static_cast<char16_t>(c);
    if (unit < 0x800) {
      out += static_cast<char>(0xC0 | (unit >> 6));
    } else {
      out += static_cast<char>(0xE0 | (unit >> 12));
      out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (unit & 0x3F));
  }
  return out;
}

}  // namespace

void TellShell(std::string_view program, std::string_view text) {
  std::string line(program);
  line += ": ";
  line += TerminalText(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void TellShellOfBox(std::string_view program, std::string_view text) {
  std::string line(text);
  line += " (shown in a message box, answered by the box policy when no one answers it, and logged in"
          " state/messagebox.log of the machine root)";
  TellShell(program, line);
}

}  // namespace status
