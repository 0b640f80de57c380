#include "shell_note.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "platform/ui/code_page.h"

namespace status {

namespace {

// The status programs' texts are in the machine's code page (1252 or 932, the
// language libraries' strings among them); the terminal wants UTF-8. Control
// bytes, and bytes that are no character of the code page, are shown as \xHH
// so that no text of a library reaches the terminal raw.
std::string TerminalText(std::string_view text) {
  std::string out;
  for (const auto& character : platform::ui::AnsiCharacters(text)) {
    const bool control = character.bytes.size() == 1 &&
                         (static_cast<unsigned char>(character.bytes[0]) < 0x20 || character.bytes[0] == 0x7F);
    if (character.utf8 && !control) {
      out += *character.utf8;
      continue;
    }
    out += platform::ui::EscapedBytes(character.bytes);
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

std::size_t MessageBoxesShown() { return platform::MessageBoxLog().size(); }

std::size_t TellShellOfBoxesSince(std::string_view program, std::size_t already_shown) {
  const std::vector<platform::MessageBoxRecord> boxes = platform::MessageBoxLog();
  for (std::size_t i = already_shown; i < boxes.size(); ++i) TellShellOfBox(program, boxes[i].text);
  return boxes.size() > already_shown ? boxes.size() - already_shown : 0;
}

}  // namespace status
