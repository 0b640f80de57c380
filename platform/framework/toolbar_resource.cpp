/*
 * Decodes a toolbar resource in one pass, giving back either a complete ToolbarResource or
 * nothing.
 */
#include "platform/framework/toolbar_resource.h"

#include "platform/byte_order.h"

namespace framework {

std::optional<ToolbarResource> ReadToolbarResource(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kHeaderSize = 8;
  if (bytes.size() < kHeaderSize) return std::nullopt;
  const std::uint8_t* data = bytes.data();
  if (platform::load_le16(data) != 1) return std::nullopt;
  ToolbarResource toolbar;
  toolbar.button_width = platform::load_le16(data + 2);
  toolbar.button_height = platform::load_le16(data + 4);
  std::size_t count = platform::load_le16(data + 6);
  if (toolbar.button_width == 0 || toolbar.button_height == 0) return std::nullopt;
  // Dividing the bytes left keeps the reads below inside the span: 14 bytes leave room for (14 -
  // 8) / 2 = 3 ids, so a count of 4 is refused.
  if (count > (bytes.size() - kHeaderSize) / 2) return std::nullopt;
  toolbar.command_ids.reserve(count);
  for (std::size_t i = 0; i < count; ++i) toolbar.command_ids.push_back(platform::load_le16(data + kHeaderSize + 2 * i));
  return toolbar;
}

}  // namespace framework
