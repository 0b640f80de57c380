// The guide resource (RT_RCDATA, little-endian): a 16-bit page count n, n
// page records of 8 bytes {text string id, bitmap count, first bitmap id,
// button flags}, then the window title as NUL-terminated 8-bit text. Read in
// place and checked against the resource's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace statwin {

struct GuidePage {
  std::uint16_t text_id = 0;
  std::uint16_t bitmap_count = 0;
  std::uint16_t first_bitmap = 0;
  std::uint16_t flags = 0;
};

struct GuideResource {
  std::vector<GuidePage> pages;
  std::string title;
};

namespace guide_flags {
constexpr std::uint16_t kLastPage = 0x01;
constexpr std::uint16_t kHasNext = 0x02;
constexpr std::uint16_t kHasBack = 0x04;
constexpr std::uint16_t kCanClose = 0x08;
}  // namespace guide_flags

// nullopt when the count or the page records run past `size`; a title
// without its NUL ends at the resource's end.
std::optional<GuideResource> ReadGuideResource(const void* data, std::size_t size);

}  // namespace statwin
