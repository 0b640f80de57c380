// Writers of the resources that have standard binary layouts: dialog
// templates (DLGTEMPLATE), menu templates, toolbar resources and the icon and
// cursor groups made from .ico and .cur files. Texts are UTF-16 here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rescomp {

struct DialogControl {
  std::uint16_t class_atom = 0;  // 0x80 to 0x85 for the predefined classes, else 0 and class_name
  std::u16string class_name;
  std::uint16_t id = 0;  // -1 is written as 0xFFFF
  std::int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::uint32_t style = 0;
  std::uint32_t ex_style = 0;
  bool text_is_ordinal = false;
  std::uint16_t ordinal = 0;
  std::u16string text;
};

struct DialogSpec {
  std::int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::uint32_t style = 0;
  std::uint32_t ex_style = 0;
  std::uint16_t menu = 0;  // 0: none
  std::u16string class_name;
  std::u16string caption;
  std::uint16_t point_size = 8;
  std::u16string face;
  std::vector<DialogControl> controls;
};

std::vector<std::uint8_t> WriteDialogTemplate(const DialogSpec& dialog);

// Menu items: MF_GRAYED 0x01, MF_DISABLED 0x02, MF_CHECKED 0x08, MF_POPUP
// 0x10, MF_MENUBARBREAK 0x20, MF_MENUBREAK 0x40, MF_END 0x80 (written by the
// writer on each level's last item), MF_HELP 0x4000. A separator is an item
// with no flags, id 0 and no text.
struct MenuEntry {
  std::uint16_t flags = 0;
  std::uint16_t id = 0;
  std::u16string text;
  std::vector<MenuEntry> children;  // of a popup
};

std::vector<std::uint8_t> WriteMenuTemplate(const std::vector<MenuEntry>& items);

// u16 version 1, u16 button width, u16 button height, u16 count, the command ids (0: a separator).
std::vector<std::uint8_t> WriteToolbar(std::uint16_t width, std::uint16_t height, const std::vector<std::uint16_t>& ids);

// The images of an .ico or .cur file as RT_ICON / RT_CURSOR resources (a
// cursor image starts with its hot spot), numbered from first_id, and the
// group directory that names them; nullopt with `error` when the file is not one.
struct IconGroup {
  std::vector<std::vector<std::uint8_t>> images;
  std::vector<std::uint8_t> directory;
};
std::optional<IconGroup> ReadIconFile(const std::vector<std::uint8_t>& file, bool cursor, std::uint16_t first_id,
                                      std::string& error);

}  // namespace rescomp
