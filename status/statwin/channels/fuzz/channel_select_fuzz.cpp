// GetStatChannel over arbitrary entry bytes and reported counts.
#include <cstdint>
#include <cstring>
#include <memory>

#include "status/statwin/channels/channel_select.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first eight bytes become the preferred type and the reported count; only the rest is entry
  // data.
  if (size < 8) return 0;
  std::int32_t preferred, count;
  std::memcpy(&preferred, data, 4);
  std::memcpy(&count, data + 4, 4);
  data += 8;
  size -= 8;
  std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[size + 1]());
  if (size) std::memcpy(block.get(), data, size);
  KLChanneInfo_ first{4, 4, 1};
  CChannelSelect select(&first, 1, preferred);
  select.AdoptList(std::move(block), size, count);
  std::int32_t type = 0;
  std::uint16_t id = 0;
  int result = select.GetStatChannel(&type, &id);
  // The type starts at 0, so a success that leaves 0 there chose nothing, unless the preferred
  // type is itself 0.
  if (result == 0 && type == 0 && preferred != 0) __builtin_trap();
  select.GetStatChannel(&type, &id);
  return 0;
}
