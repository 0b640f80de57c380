#include "tools/machine/registry_names.h"

#include <cstdio>

#include "common/toolsupport/messages.h"
#include "common/toolsupport/printer_names.h"
#include "platform/ui/code_page.h"
#include "platform/ui/gdi.h"

namespace machine_tool {
namespace {

// Stored text in UTF-8: each character of the code page as itself, those of
// `backslashed` after a backslash; control bytes and bytes that are no
// character as \xhh, as value data shows them.
std::string shown_stored(std::string_view stored, std::string_view backslashed) {
  std::string shown;
  for (const auto& character : platform::ui::AnsiCharacters(stored)) {
    const bool single = character.bytes.size() == 1;
    const auto first = static_cast<unsigned char>(character.bytes[0]);
    if (character.utf8 && !(single && (first < 0x20 || first == 0x7F))) {
      if (single && backslashed.find(character.bytes[0]) != std::string_view::npos) shown += '\\';
      shown += *character.utf8;
      continue;
    }
    for (char byte : character.bytes) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(byte));
      shown += escape;
    }
  }
  return shown;
}

}  // namespace

std::vector<std::string> StoredForms(std::string_view typed) {
  std::vector<std::string> forms;
  if (auto converted = platform::ui::AnsiFromUtf8(typed)) forms.push_back(std::move(*converted));
  if (forms.empty() || forms.front() != typed) forms.emplace_back(typed);
  return forms;
}

std::optional<std::string> NewStoredName(std::string_view typed, std::string_view what, std::string& error) {
  if (!toolsupport::IsUtf8(typed)) {
    error = std::string(what) + " is not UTF-8 text";
    return std::nullopt;
  }
  auto converted = platform::ui::AnsiFromUtf8(typed);
  if (!converted)
    error = std::string(what) + " has letters that the machine's code page " + std::to_string(GetACP()) +
            " cannot hold";
  return converted;
}

std::string ShownKeyPath(std::string_view stored) { return shown_stored(stored, {}); }

std::string ShownValueName(std::string_view stored) {
  return stored.empty() ? "@" : "\"" + shown_stored(stored, "\"\\") + "\"";
}

std::string TypedValueName(std::string_view typed) {
  if (typed.empty()) return "@";
  std::string quoted = "\"";
  for (char c : typed) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  // Control bytes and bytes that are no UTF-8 as \xhh.
  return toolsupport::PrintableText(quoted + "\"");
}

}  // namespace machine_tool
