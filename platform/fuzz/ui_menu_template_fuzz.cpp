// Menu templates come from resource libraries that another party builds: any
// bytes must give a refusal or a menu whose every item can be read and which
// is destroyed whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/ui/menus.h"

namespace {

std::size_t count_items(HMENU menu, int depth) {
  if (depth > 20) std::abort();  // deeper than the reader allows
  std::size_t count = 0;
  for (const auto& item : platform::ui::MenuItems(menu)) {
    ++count;
    if (item.submenu) count += count_items(item.submenu, depth + 1);
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy, so that any read beyond the size is caught.
  std::vector<std::uint8_t> bytes(data, data + size);
  HMENU menu = platform::ui::LoadMenuFromTemplate(bytes.data(), bytes.size());
  if (!menu) return 0;
  if (count_items(menu, 0) > 4096) std::abort();
  platform::ui::DescribeMenu(menu);
  if (!DestroyMenu(menu) || IsMenu(menu)) std::abort();
  return 0;
}
