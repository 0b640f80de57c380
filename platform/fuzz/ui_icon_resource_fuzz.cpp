// Icon and cursor groups and their images come from resource libraries that
// another party builds: any bytes must give a refusal or a directory and an
// image that lie within their sizes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/ui/icons.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  bool icon = data[0] & 1;
  bool directory = data[0] & 2;
  // An exact-size copy, so that any read beyond the size is caught.
  std::vector<std::uint8_t> bytes(data + 1, data + size);
  if (directory) {
    std::vector<platform::ui::IconDirectoryEntry> entries;
    if (platform::ui::ReadIconDirectory(bytes.data(), bytes.size(), icon, entries)) {
      if (entries.empty() || 6 + entries.size() * 14 > bytes.size()) std::abort();
      int best = platform::ui::BestIconEntry(entries, 32, 32);
      if (best < 0 || static_cast<std::size_t>(best) >= entries.size()) std::abort();
    }
    return 0;
  }
  platform::ui::IconImage image;
  if (!platform::ui::ReadIconImage(bytes.data(), bytes.size(), icon, image)) return 0;
  std::size_t pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  if (image.width < 1 || image.width > 256 || image.height < 1 || image.height > 256 || image.colour.size() != pixels ||
      image.mask.size() != pixels)
    std::abort();
  HICON made = platform::ui::CreateIconFromImage(image);
  if (!made || !DestroyIcon(made)) std::abort();
  return 0;
}
