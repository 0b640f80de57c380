/*
 * Parses the guide resource in one forward pass and returns copies, so the result does not depend
 * on the input buffer afterwards.
 */
#include "guide/guide_resource.h"

#include "platform/byte_order.h"

namespace statwin {

std::optional<GuideResource> ReadGuideResource(const void* data, std::size_t size) {
  if (data == nullptr) return std::nullopt;
  platform::ByteReader in(data, size);
  const std::uint16_t count = in.u16();
  // Three pages need 24 bytes after the count. Once this check has passed, the record reads below
  // stay in bounds and need no check of their own.
  if (!in.ok() || static_cast<std::size_t>(count) * 8 > in.remaining()) return std::nullopt;
  GuideResource guide;
  guide.pages.reserve(count);
  for (std::uint16_t i = 0; i < count; ++i) {
    GuidePage page;
    page.text_id = in.u16();
    page.bitmap_count = in.u16();
    page.first_bitmap = in.u16();
    page.flags = in.u16();
    guide.pages.push_back(page);
  }
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t end = in.position();
  while (end < size && bytes[end] != 0) ++end;
  guide.title.assign(reinterpret_cast<const char*>(bytes + in.position()), end - in.position());
  return guide;
}

}  // namespace statwin
