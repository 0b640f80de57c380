// Reading a dialog template in the standard binary layouts (DLGTEMPLATE and
// DLGTEMPLATEEX with their items), checked against its size. Texts and class
// names come in UTF-16 and are given here in the root's ANSI code page.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace platform::ui {

// A name-or-ordinal field of a template: empty, a number, or a text.
struct TemplateName {
  bool is_ordinal = false;
  WORD ordinal = 0;
  std::string text;
  bool empty() const { return !is_ordinal && text.empty(); }
};

struct DialogItem {
  DWORD style = 0;
  DWORD ex_style = 0;
  DWORD help_id = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  int id = 0;  // 0xFFFF of the standard layout is -1
  std::string class_name;  // "Button", "Edit", "Static", ... for the predefined atoms
  TemplateName title;
  std::vector<std::uint8_t> creation_data;
};

struct DialogTemplate {
  bool extended = false;
  DWORD style = 0;
  DWORD ex_style = 0;
  DWORD help_id = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  TemplateName menu;
  TemplateName window_class;
  std::string title;
  WORD point_size = 0;  // with DS_SETFONT
  WORD weight = 0;
  bool italic = false;
  std::string face;
  std::vector<DialogItem> items;
};

// nullopt when the bytes do not hold a whole template of the layout, or a
// text has no form in the code page.
std::optional<DialogTemplate> ReadDialogTemplate(std::span<const std::uint8_t> bytes, UINT code_page);

// The class name of a predefined control atom (0x0080 to 0x0085), or empty.
const char* PredefinedControlClass(WORD atom);

}  // namespace platform::ui
