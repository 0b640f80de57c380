// The guide resource reader over arbitrary bytes: pages and title stay
// inside the resource.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "guide/guide_resource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly `size` bytes, so that a read past the end is caught.
  std::vector<std::uint8_t> resource(data, data + size);
  auto guide = statwin::ReadGuideResource(resource.data(), resource.size());
  if (guide) {
    std::size_t total = guide->title.size();
    for (const auto& page : guide->pages) total += page.text_id + page.bitmap_count + page.first_bitmap + page.flags;
    if (2 + guide->pages.size() * 8 + guide->title.size() > size) __builtin_trap();
    (void)total;
  }
  return 0;
}
