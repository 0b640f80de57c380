// The standard menu template (version 0) and LoadMenu.
#include "platform/byte_order.h"
#include "platform/last_error.h"
#include "platform/ui/gdi.h"
#include "platform/ui/internal/menu_table.h"
#include "platform/resources.h"
#include "platform/ui/internal/wide_text.h"

namespace platform::ui {
namespace {

// Turns the bytes of a menu template into menus in the shared table. LoadMenuFromTemplate checks
// the header, makes the top menu and lets TemplateReader fill it, with one recursive call for each
// submenu, all under the table lock. A malformed or oversized part fails the whole load, and what
// was built so far is destroyed. LoadMenuA finds the resource and afterwards marks the menus with
// its number.
constexpr std::size_t kTemplateItemLimit = 4096;
constexpr int kTemplateDepthLimit = 16;

struct TemplateReader {
  ByteReader bytes;
  UINT code_page;
  // Counts across all levels, so the limit holds for the template as a whole.
  std::size_t items = 0;

  // A NUL-terminated UTF-16 text; false when it runs past the end.
  bool text(std::string& out) {
    std::size_t start = bytes.position();
    std::size_t units = 0;
    for (;;) {
      std::uint16_t unit = bytes.u16();
      // Tested before the unit's value, so that running out of bytes is not taken for the
      // terminator.
      if (!bytes.ok()) return false;
      if (unit == 0) break;
      ++units;
    }
    out = WideBytesToAnsi(bytes.data() + start, units, code_page);
    return true;
  }

  // The items of one level into `menu`, under the table lock.
  bool level(std::uintptr_t menu, int depth) {
    if (depth > kTemplateDepthLimit) return false;
    for (;;) {
      if (++items > kTemplateItemLimit) return false;
      std::uint16_t flags = bytes.u16();
      MenuItemRecord item;
      // A popup has no command word; its text follows the flags at once.
      if (!(flags & MF_POPUP)) item.id = bytes.u16();
      if (!bytes.ok() || !text(item.text)) return false;
      item.flags = flags & ~MF_END & ~MF_BYPOSITION;
      if (flags & MF_POPUP) {
        item.submenu = NewMenuLocked(true);
        // Linked before reading so a failure below frees it with its parent.
        Menus().menus[menu].items.push_back(item);
        if (!level(item.submenu, depth + 1)) return false;
      } else {
        // The resource compiler writes a separator as an empty item with command 0.
        if (item.id == 0 && item.text.empty() && !(item.flags & MF_OWNERDRAW)) item.flags |= MF_SEPARATOR;
        Menus().menus[menu].items.push_back(std::move(item));
      }
      // Tested last, since a popup's own items follow it directly in the bytes, even when it ends
      // its level.
      if (flags & MF_END) return true;
    }
  }
};

}  // namespace

HMENU LoadMenuFromTemplate(const void* data, std::size_t size) {
  if (!data) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  TemplateReader reader{ByteReader(data, size), GetACP()};
  std::uint16_t version = reader.bytes.u16();
  std::uint16_t header_size = reader.bytes.u16();
  if (!reader.bytes.ok() || version != 0 || !reader.bytes.skip(header_size)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  std::lock_guard guard(Menus().lock);
  std::uintptr_t menu = NewMenuLocked(false);
  if (!reader.level(menu, 1)) {
    DestroyMenuLocked(menu);
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return MenuHandle(menu);
}

void MarkMenuResource(HMENU menu, int resource_id) {
  std::lock_guard guard(Menus().lock);
  // Submenus are marked too, because a program may hand one of them to TrackPopupMenu, which looks
  // up the id of that menu alone.
  std::vector<std::uintptr_t> pending{MenuValue(menu)};
  while (!pending.empty()) {
    std::uintptr_t next = pending.back();
    pending.pop_back();
    MenuRecord* record = FindMenuLocked(MenuHandle(next));
    if (!record) continue;
    record->resource_id = resource_id;
    for (const auto& item : record->items)
      if (item.submenu) pending.push_back(item.submenu);
  }
}

int MenuResourceId(HMENU menu) {
  std::lock_guard guard(Menus().lock);
  MenuRecord* record = FindMenuLocked(menu);
  return record ? record->resource_id : 0;
}

}  // namespace platform::ui

HMENU LoadMenuA(HINSTANCE instance, LPCSTR name) {
  HRSRC found = FindResourceA(instance, name, RT_MENU);
  if (!found) return nullptr;
  HGLOBAL loaded = LoadResource(instance, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return nullptr;
  HMENU menu = platform::ui::LoadMenuFromTemplate(data, SizeofResource(instance, found));
  // Only a resource named by number has an id to record: MAKEINTRESOURCE(101) marks the menus with
  // 101.
  if (menu && IS_INTRESOURCE(name)) platform::ui::MarkMenuResource(menu, static_cast<int>(reinterpret_cast<std::uintptr_t>(name)));
  return menu;
}
