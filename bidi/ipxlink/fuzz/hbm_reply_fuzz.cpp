// Items of arbitrary "hbm" replies and the device-ID text built from them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bytes/hbm_reply_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte names the tag to look for; the rest, behind "hbm", is the reply.
  const std::uint8_t tag = data[0];
  std::vector<std::uint8_t> reply = {'h', 'b', 'm'};
  reply.insert(reply.end(), data + 1, data + size);
  reply.shrink_to_fit();
  std::string text;
  const int length = ipxlink::HbmReplyReader::FindItem(reply.data(), static_cast<int>(reply.size()), tag, &text);
  if (length > 0 && text.size() != static_cast<std::size_t>(length)) __builtin_trap();
  ipxlink::HbmReplyReader reader(reply.data(), static_cast<int>(reply.size()));
  if (reader.BuildDeviceId() == 0 && reader.result().rfind("MDL:", 0) != 0) __builtin_trap();
  // The raw input as a reply too (often not beginning "hbm").
  ipxlink::HbmReplyReader raw(data, static_cast<int>(size));
  raw.BuildDeviceId();
  return 0;
}
